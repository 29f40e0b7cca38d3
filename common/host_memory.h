// Ownership of blocks that come from the host's MemoryOps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "aacparser.h"

namespace aacp {

// Owns one block from a MemoryOps record and frees it through the same
// record, so that failure paths release in the right order by scope.
template <typename T = uint8_t>
class HostBlock {
 public:
  HostBlock() = default;
  HostBlock(const MemoryOps* ops, T* block) : ops_(ops), block_(block) {}
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;
  HostBlock(HostBlock&& other) noexcept : ops_(other.ops_), block_(other.release()) {}
  HostBlock& operator=(HostBlock&& other) noexcept {
    if (this != &other) {
      reset();
      ops_ = other.ops_;
      block_ = other.release();
    }
    return *this;
  }
  ~HostBlock() { reset(); }

  // Allocates `bytes` bytes through ops->malloc; an empty guard on failure.
  [[nodiscard]] static HostBlock allocate(const MemoryOps* ops, uint32_t bytes) {
    if (ops == nullptr || ops->malloc == nullptr) return HostBlock{};
    return HostBlock(ops, static_cast<T*>(ops->malloc(bytes)));
  }

  [[nodiscard]] T* get() const { return block_; }
  [[nodiscard]] explicit operator bool() const { return block_ != nullptr; }
  T* operator->() const { return block_; }

  // Gives up ownership without freeing.
  [[nodiscard]] T* release() {
    T* b = block_;
    block_ = nullptr;
    return b;
  }

  void reset() {
    if (block_ != nullptr && ops_ != nullptr && ops_->free != nullptr) ops_->free(block_);
    block_ = nullptr;
  }

 private:
  const MemoryOps* ops_ = nullptr;
  T* block_ = nullptr;
};

}  // namespace aacp
