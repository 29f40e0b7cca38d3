// The host side of the plug-in boundary for one file: StreamOps over stdio,
// MemoryOps over the C heap, and BufferOps that grant one 4096-byte buffer.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "aacparser.h"

namespace aacprobe {

class FileHost {
 public:
  explicit FileHost(std::string path);
  ~FileHost();
  FileHost(const FileHost&) = delete;
  FileHost& operator=(const FileHost&) = delete;

  const StreamOps* streamOps() const { return &stream_; }
  const MemoryOps* memoryOps() const { return &memory_; }
  const BufferOps* bufferOps() const { return &buffers_; }
  void* context() { return this; }

  const std::string& path() const { return path_; }
  // errno of a failed open, 0 otherwise.
  int openError() const { return open_errno_; }
  // errno of the last failed read, 0 otherwise.
  int readError() const { return read_errno_; }
  // Size and current position of the open file, for progress reports.
  uint64_t fileSize() const { return size_; }
  uint64_t position() const;
  // Bytes the plug-in has read so far: shows whether a run scanned the file.
  uint64_t bytesRead() const { return bytes_read_; }

  // Called after every successful read with the new position and the file
  // size; the plug-in's long calls (a full scan) report progress this way.
  using ReadObserver = void (*)(void* observer, uint64_t position, uint64_t size);
  void observeReads(ReadObserver fn, void* observer) {
    observer_fn_ = fn;
    observer_ = observer;
  }

 private:
  static void* open(const char* name, const char* mode, void* context);
  static int32_t close(void* handle, void* context);
  static int32_t read(void* handle, void* buffer, uint32_t count, void* context);
  static int32_t seek(void* handle, int64_t offset, uint32_t whence, void* context);
  static uint64_t tell(void* handle, void* context);
  static uint64_t size(void* handle, void* context);
  static uint8_t* requestBuffer(uint32_t track, uint32_t* size, void** privateValue,
                                void* context);
  static void releaseBuffer(uint32_t track, uint8_t* buffer, void* privateValue, void* context);

  std::string path_;
  FILE* file_ = nullptr;
  int open_errno_ = 0;
  int read_errno_ = 0;
  uint64_t size_ = 0;
  uint64_t bytes_read_ = 0;
  ReadObserver observer_fn_ = nullptr;
  void* observer_ = nullptr;
  // Each sample is consumed before the next request, so one buffer serves.
  std::array<uint8_t, 4096> buffer_{};
  StreamOps stream_{};
  MemoryOps memory_{};
  BufferOps buffers_{};
};

}  // namespace aacprobe
