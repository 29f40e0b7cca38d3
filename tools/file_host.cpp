/*
 * Serves the plug-in's stream, memory and buffer callbacks for one input, and separately gives
 * random access to the same input by offset. LoadInput decides once whether the bytes are held in
 * memory or read through stdio, and the readers branch on that choice. Every stream callback
 * receives the host as its context and checks the handle against the one Open gave out, so Open
 * comes first and Close ends the handle's use. InputReader has its own FILE, so its seeks do not
 * move the plug-in's position, while the loaded bytes are shared read-only.
 */
#include "file_host.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Files over 2 GiB on 32-bit hosts: offsets go through fseeko and ftello,
// which need a 64-bit off_t (the build defines _FILE_OFFSET_BITS=64).
static_assert(sizeof(off_t) == 8, "aacprobe needs a 64-bit off_t");

namespace aacprobe {

namespace {

void* HostCalloc(uint32_t count, uint32_t size) { return std::calloc(count, size); }
void* HostMalloc(uint32_t size) { return std::malloc(size); }
void HostFree(void* block) { std::free(block); }

// The context has to be the pointer that FileHost::Context() returns; the cast cannot check it.
FileHost& HostOf(void* context) { return *static_cast<FileHost*>(context); }

}  // namespace

bool ReadAll(FILE* file, std::vector<uint8_t>& bytes) {
  uint8_t chunk[65536];
  size_t got;
  // A short chunk does not end the loop, only an empty one does, and ferror then tells a failure
  // from the end. Bytes read before a failure stay appended.
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return std::ferror(file) == 0;
}

std::shared_ptr<const Input> LoadInput(const std::string& path) {
  auto input = std::make_shared<Input>();
  input->path = path;
  if (path == "-") {
    input->inMemory = true;
    // Cleared first so that an older errno is not taken for this read's. Where the failure sets
    // none, EIO keeps loadError nonzero, which Open relies on to refuse the input.
    errno = 0;
    if (!ReadAll(stdin, input->bytes)) input->loadError = errno != 0 ? errno : EIO;
    return input;
  }
  struct stat st {};
  // A name that cannot be examined, a directory and a regular file are left
  // to the stream's open, which reports them.
  if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return input;
  // Set before the open, so that a failure here too sends FileHost::Open to loadError instead of
  // to a second fopen.
  input->inMemory = true;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    input->loadError = errno;
    return input;
  }
  errno = 0;
  if (!ReadAll(file, input->bytes)) input->loadError = errno != 0 ? errno : EIO;
  std::fclose(file);
  return input;
}

InputReader::InputReader(std::shared_ptr<const Input> input) : input_(std::move(input)) {
  // A failed open is not reported here: file_ stays null, and ReadAt and Size then give 0.
  if (!input_->inMemory) file_ = std::fopen(input_->path.c_str(), "rb");
}

InputReader::~InputReader() {
  if (file_ != nullptr) std::fclose(file_);
}

size_t InputReader::ReadAt(uint64_t offset, uint8_t* out, size_t count) {
  if (input_->inMemory) {
    const std::vector<uint8_t>& bytes = input_->bytes;
    if (offset >= bytes.size()) return 0;
    size_t n = std::min<uint64_t>(count, bytes.size() - offset);
    std::memcpy(out, bytes.data() + offset, n);
    return n;
  }
  // The whole request must lie in the window. With 1048576 bytes held from offset 0, 11 bytes at
  // 1048570 find only 6 left, so the window is loaded again from 1048570. The earlier tests keep
  // the unsigned subtractions from wrapping.
  bool inside = offset >= windowStart_ && offset - windowStart_ <= window_.size() &&
                window_.size() - (offset - windowStart_) >= count;
  if (!inside) {
    constexpr size_t kWindow = 1 << 20;
    // Emptied before the early returns below, so that old bytes are never paired with the new
    // start.
    window_.clear();
    windowStart_ = offset;
    if (file_ == nullptr || offset > static_cast<uint64_t>(INT64_MAX)) return 0;
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
    // A request larger than the window enlarges it; the second resize cuts it to what was read,
    // which is how the end of the file shows.
    window_.resize(std::max(kWindow, count));
    window_.resize(std::fread(window_.data(), 1, window_.size(), file_));
  }
  size_t at = offset - windowStart_;
  size_t n = std::min(count, window_.size() - std::min(at, window_.size()));
  if (n != 0) std::memcpy(out, window_.data() + at, n);
  return n;
}

uint64_t InputReader::Size() const {
  if (input_->inMemory) return input_->bytes.size();
  struct stat st {};
  if (file_ == nullptr || fstat(fileno(file_), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

// The callback tables are members and the context is this object, so the host must stay alive and
// in place while the plug-in uses them.
FileHost::FileHost(std::shared_ptr<const Input> input) : input_(std::move(input)) {
  stream_.open = &FileHost::Open;
  stream_.close = &FileHost::Close;
  stream_.read = &FileHost::Read;
  stream_.seek = &FileHost::Seek;
  stream_.tell = &FileHost::Tell;
  stream_.size = &FileHost::Size;
  memory_.calloc = &HostCalloc;
  memory_.malloc = &HostMalloc;
  memory_.free = &HostFree;
  buffers_.requestBuffer = &FileHost::RequestBuffer;
  buffers_.releaseBuffer = &FileHost::ReleaseBuffer;
}

FileHost::~FileHost() {
  // The plug-in closes what it opened; this only guards against a plug-in
  // that forgets.
  if (file_ != nullptr) std::fclose(file_);
}

uint64_t FileHost::Position() const {
  if (input_->inMemory) return memoryPos_;
  if (file_ == nullptr) return 0;
  off_t at = ftello(file_);
  return at < 0 ? 0 : static_cast<uint64_t>(at);
}

// The plug-in opens with a null name: the file is the one this host was made
// for. One stream per host.
void* FileHost::Open(const char* /*name*/, const char* mode, void* context) {
  FileHost& host = HostOf(context);
  if (host.input_->inMemory) {
    if (host.memoryOpen_) return nullptr;
    if (host.input_->loadError != 0) {
      host.openErrno_ = host.input_->loadError;
      return nullptr;
    }
    host.memoryOpen_ = true;
    host.memoryPos_ = 0;
    host.size_ = host.input_->bytes.size();
    // The address of the position serves as a handle: it is not null and belongs to this host
    // alone.
    return &host.memoryPos_;
  }
  if (host.file_ != nullptr) return nullptr;
  host.file_ = std::fopen(host.input_->path.c_str(), mode);
  if (host.file_ == nullptr) {
    host.openErrno_ = errno;
    return nullptr;
  }
  struct stat st {};
  // Opening a directory for reading can succeed and fail only at the first read, so it is turned
  // into an open error here.
  if (fstat(fileno(host.file_), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(host.file_);
    host.file_ = nullptr;
    host.openErrno_ = EISDIR;
    return nullptr;
  }
  host.size_ = fstat(fileno(host.file_), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return host.file_;
}

int32_t FileHost::Close(void* handle, void* context) {
  FileHost& host = HostOf(context);
  if (host.input_->inMemory) {
    if (handle != &host.memoryPos_ || !host.memoryOpen_) return -1;
    host.memoryOpen_ = false;
    return 0;
  }
  if (handle == nullptr || handle != host.file_) return -1;
  std::fclose(host.file_);
  host.file_ = nullptr;
  return 0;
}

int32_t FileHost::Read(void* handle, void* buffer, uint32_t count, void* context) {
  FileHost& host = HostOf(context);
  // The result is a signed 32-bit count.
  if (count > INT32_MAX) count = INT32_MAX;
  size_t got = 0;
  if (host.input_->inMemory) {
    if (handle != &host.memoryPos_ || !host.memoryOpen_) return -1;
    const std::vector<uint8_t>& bytes = host.input_->bytes;
    // A position at or past the end, which Seek permits, reads 0 bytes and is no error.
    if (host.memoryPos_ < bytes.size()) {
      got = std::min<uint64_t>(count, bytes.size() - host.memoryPos_);
      std::memcpy(buffer, bytes.data() + host.memoryPos_, got);
      host.memoryPos_ += got;
    }
  } else {
    if (handle != host.file_ || host.file_ == nullptr) return -1;
    got = std::fread(buffer, 1, count, host.file_);
    // A short count alone is the end of the file. The error flag is sticky, so it is cleared, or a
    // later short read at the end would count as failed.
    if (got < count && std::ferror(host.file_)) {
      host.readErrno_ = errno != 0 ? errno : EIO;
      std::clearerr(host.file_);
      return -1;
    }
  }
  host.bytesRead_ += got;
  if (host.observerFn_ != nullptr) host.observerFn_(host.observer_, host.Position(), host.size_);
  return static_cast<int32_t>(got);
}

int32_t FileHost::Seek(void* handle, int64_t offset, uint32_t whence, void* context) {
  FileHost& host = HostOf(context);
  if (host.input_->inMemory) {
    if (handle != &host.memoryPos_ || !host.memoryOpen_) return -1;
    // The base is the start, the current position or the end; another whence gives -1 and is
    // refused. For 1000 bytes, whence 2 with offset -128 moves to 872, while -1001 is refused and
    // leaves the position as it was.
    int64_t base = whence == 0   ? 0
                   : whence == 1 ? static_cast<int64_t>(host.memoryPos_)
                   : whence == 2 ? static_cast<int64_t>(host.input_->bytes.size())
                                 : -1;
    // A position before the start is refused, as fseeko refuses it.
    if (base < 0 || (offset < 0 && -offset > base)) return -1;
    host.memoryPos_ = static_cast<uint64_t>(base + offset);
    return 0;
  }
  if (handle != host.file_ || host.file_ == nullptr) return -1;
  int how = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : -1;
  if (how < 0) return -1;
  return fseeko(host.file_, static_cast<off_t>(offset), how) == 0 ? 0 : -1;
}

uint64_t FileHost::Tell(void* handle, void* context) {
  FileHost& host = HostOf(context);
  if (host.input_->inMemory ? handle != &host.memoryPos_ : handle != host.file_) return 0;
  return host.Position();
}

uint64_t FileHost::Size(void* handle, void* context) {
  FileHost& host = HostOf(context);
  if (host.input_->inMemory ? handle != &host.memoryPos_ : handle != host.file_) return 0;
  return host.size_;
}

// Grants the same member array each time and writes its full size to `size`, so a new request
// hands out memory that may still hold the previous sample.
uint8_t* FileHost::RequestBuffer(uint32_t /*track*/, uint32_t* size, void** privateValue,
                                 void* context) {
  FileHost& host = HostOf(context);
  *size = static_cast<uint32_t>(host.buffer_.size());
  *privateValue = &host.buffer_;
  return host.buffer_.data();
}

// There is nothing to free, as the buffer lives as long as the host.
void FileHost::ReleaseBuffer(uint32_t /*track*/, uint8_t* /*buffer*/, void* /*privateValue*/,
                             void* /*context*/) {}

}  // namespace aacprobe
