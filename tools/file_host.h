// The host side of the plug-in boundary for one file: StreamOps over stdio
// or over the bytes of the input held in memory, MemoryOps over the C heap,
// and BufferOps that grant one output buffer of the size the plug-in asks for.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "aacparser.h"

namespace aacprobe {

// The input of a run. A regular file is read through stdio as the plug-in
// asks. Standard input ("-") and every other file that is not a regular file
// (a named pipe, a device) is read whole into memory first: the plug-in
// seeks, takes the size and reads the end of the file for an ID3v1 tag,
// none of which a pipe allows.
struct Input {
  std::string path;
  bool inMemory = false;
  std::vector<uint8_t> bytes;  // the whole input when inMemory
  int loadError = 0;           // errno of a failed read into memory
};

// Appends everything `file` still holds to `bytes`; false on a read error.
bool ReadAll(FILE* file, std::vector<uint8_t>& bytes);

// Looks at `path` and, where needed, reads it whole. Never fails: a failed
// read is kept in loadError and makes the stream's open fail.
std::shared_ptr<const Input> LoadInput(const std::string& path);

// Reads the input at given offsets, apart from the plug-in's stream; used to
// find where a delivered frame lies in the file.
class InputReader {
 public:
  explicit InputReader(std::shared_ptr<const Input> input);
  ~InputReader();
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;
  // Up to `count` bytes at `offset`; fewer at the end, 0 on failure.
  size_t ReadAt(uint64_t offset, uint8_t* out, size_t count);
  // The size of the input, 0 when it cannot be told.
  uint64_t Size() const;

 private:
  std::shared_ptr<const Input> input_;
  FILE* file_ = nullptr;
  // A window of the file, so that reading frame after frame costs one read
  // per window rather than one per frame.
  std::vector<uint8_t> window_;
  uint64_t windowStart_ = 0;
};

class FileHost {
 public:
  explicit FileHost(std::shared_ptr<const Input> input);
  ~FileHost();
  FileHost(const FileHost&) = delete;
  FileHost& operator=(const FileHost&) = delete;

  const StreamOps* StreamCallbacks() const { return &stream_; }
  const MemoryOps* MemoryCallbacks() const { return &memory_; }
  const BufferOps* BufferCallbacks() const { return &buffers_; }
  void* Context() { return this; }

  const std::string& Path() const { return input_->path; }
  // errno of a failed open, 0 otherwise.
  int OpenError() const { return openErrno_; }
  // errno of the last failed read, 0 otherwise.
  int ReadError() const { return readErrno_; }
  // Size and current position of the open file, for progress reports.
  uint64_t FileSize() const { return size_; }
  uint64_t Position() const;
  // Bytes the plug-in has read so far: shows whether a run scanned the file.
  uint64_t BytesRead() const { return bytesRead_; }

  // Called after every successful read with the new position and the file
  // size; the plug-in's long calls (a full scan) report progress this way.
  using ReadObserver = void (*)(void* observer, uint64_t position, uint64_t size);
  void ObserveReads(ReadObserver fn, void* observer) {
    observerFn_ = fn;
    observer_ = observer;
  }

 private:
  static void* Open(const char* name, const char* mode, void* context);
  static int32_t Close(void* handle, void* context);
  static int32_t Read(void* handle, void* buffer, uint32_t count, void* context);
  static int32_t Seek(void* handle, int64_t offset, uint32_t whence, void* context);
  static uint64_t Tell(void* handle, void* context);
  static uint64_t Size(void* handle, void* context);
  static uint8_t* RequestBuffer(uint32_t track, uint32_t* size, void** privateValue, void* context);
  static void ReleaseBuffer(uint32_t track, uint8_t* buffer, void* privateValue, void* context);

  std::shared_ptr<const Input> input_;
  FILE* file_ = nullptr;
  // The stream over an input held in memory: open while memoryOpen_, at
  // memoryPos_.
  bool memoryOpen_ = false;
  uint64_t memoryPos_ = 0;
  int openErrno_ = 0;
  int readErrno_ = 0;
  uint64_t size_ = 0;
  uint64_t bytesRead_ = 0;
  ReadObserver observerFn_ = nullptr;
  void* observer_ = nullptr;
  // Each sample is consumed before the next request, so one buffer serves.
  std::array<uint8_t, AAC_OUTPUT_BUFFER_BYTES> buffer_{};
  StreamOps stream_{};
  MemoryOps memory_{};
  BufferOps buffers_{};
};

}  // namespace aacprobe
