#include "file_host.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace aacprobe {

namespace {

void* host_calloc(uint32_t count, uint32_t size) { return std::calloc(count, size); }
void* host_malloc(uint32_t size) { return std::malloc(size); }
void host_free(void* block) { std::free(block); }

FileHost& host_of(void* context) { return *static_cast<FileHost*>(context); }

}  // namespace

FileHost::FileHost(std::string path) : path_(std::move(path)) {
  stream_.open = &FileHost::open;
  stream_.close = &FileHost::close;
  stream_.read = &FileHost::read;
  stream_.seek = &FileHost::seek;
  stream_.tell = &FileHost::tell;
  stream_.size = &FileHost::size;
  memory_.calloc = &host_calloc;
  memory_.malloc = &host_malloc;
  memory_.free = &host_free;
  buffers_.requestBuffer = &FileHost::requestBuffer;
  buffers_.releaseBuffer = &FileHost::releaseBuffer;
}

FileHost::~FileHost() {
  // The plug-in closes what it opened; this only guards against a plug-in
  // that forgets.
  if (file_ != nullptr) std::fclose(file_);
}

uint64_t FileHost::position() const {
  if (file_ == nullptr) return 0;
  off_t at = ftello(file_);
  return at < 0 ? 0 : static_cast<uint64_t>(at);
}

// The plug-in opens with a null name: the file is the one this host was made
// for.
void* FileHost::open(const char* /*name*/, const char* mode, void* context) {
  FileHost& host = host_of(context);
  if (host.file_ != nullptr) return nullptr;  // one stream per host
  host.file_ = std::fopen(host.path_.c_str(), mode);
  if (host.file_ == nullptr) {
    host.open_errno_ = errno;
    return nullptr;
  }
  struct stat st {};
  if (fstat(fileno(host.file_), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(host.file_);
    host.file_ = nullptr;
    host.open_errno_ = EISDIR;
    return nullptr;
  }
  host.size_ = fstat(fileno(host.file_), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return host.file_;
}

int32_t FileHost::close(void* handle, void* context) {
  FileHost& host = host_of(context);
  if (handle == nullptr || handle != host.file_) return -1;
  std::fclose(host.file_);
  host.file_ = nullptr;
  return 0;
}

int32_t FileHost::read(void* handle, void* buffer, uint32_t count, void* context) {
  FileHost& host = host_of(context);
  if (handle != host.file_ || host.file_ == nullptr) return -1;
  // The result is a signed 32-bit count.
  if (count > INT32_MAX) count = INT32_MAX;
  size_t got = std::fread(buffer, 1, count, host.file_);
  if (got < count && std::ferror(host.file_)) {
    host.read_errno_ = errno != 0 ? errno : EIO;
    std::clearerr(host.file_);
    return -1;
  }
  host.bytes_read_ += got;
  if (host.observer_fn_ != nullptr) host.observer_fn_(host.observer_, host.position(), host.size_);
  return static_cast<int32_t>(got);
}

int32_t FileHost::seek(void* handle, int64_t offset, uint32_t whence, void* context) {
  FileHost& host = host_of(context);
  if (handle != host.file_ || host.file_ == nullptr) return -1;
  int how = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : -1;
  if (how < 0) return -1;
  return fseeko(host.file_, static_cast<off_t>(offset), how) == 0 ? 0 : -1;
}

uint64_t FileHost::tell(void* handle, void* context) {
  FileHost& host = host_of(context);
  if (handle != host.file_) return 0;
  return host.position();
}

uint64_t FileHost::size(void* handle, void* context) {
  FileHost& host = host_of(context);
  if (handle != host.file_) return 0;
  return host.size_;
}

uint8_t* FileHost::requestBuffer(uint32_t /*track*/, uint32_t* size, void** privateValue,
                                 void* context) {
  FileHost& host = host_of(context);
  *size = static_cast<uint32_t>(host.buffer_.size());
  *privateValue = &host.buffer_;
  return host.buffer_.data();
}

void FileHost::releaseBuffer(uint32_t /*track*/, uint8_t* /*buffer*/, void* /*privateValue*/,
                             void* /*context*/) {}

}  // namespace aacprobe
