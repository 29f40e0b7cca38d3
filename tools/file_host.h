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
  // Each sample is consumed before the next request, so one buffer serves.
  std::array<uint8_t, 4096> buffer_{};
  StreamOps stream_{};
  MemoryOps memory_{};
  BufferOps buffers_{};
};

}  // namespace aacprobe
