// The host side of the plug-in's callback records, over GStreamer:
// StreamOps reads through gst_pad_pull_range, MemoryOps uses GLib's
// non-aborting allocators so that a failure reaches the plug-in's own
// clean-up, and BufferOps hands out GstBuffers whose private value is the
// GstBuffer itself, so that a delivered sample goes downstream uncopied.
#pragma once

#include <gst/gst.h>

#include "aacparser.h"

namespace aacgst {

// What the callbacks share, passed to the plug-in as its appContext.
struct HostStream {
  GstPad* sinkpad = nullptr;  // pulled from; not owned
  guint64 position = 0;       // where the next read begins
  guint64 size = 0;           // upstream byte length, taken at opening
  guint64 bytesPulled = 0;    // what the reads have pulled so far
  guint64 bytesCopied = 0;    // of those, what upstream did not write in place
  // Where the plug-in's read window begins in the file: a refill reads
  // AAC_READ_WINDOW_BYTES less what the window carries over from the last
  // one, and that carry precedes the read. The frames of the next sample
  // lie in it.
  guint64 windowStart = 0;
  GstFlowReturn lastFlow = GST_FLOW_OK;  // the last failed pull's result
};

// The three records; constant, so they can be shared by every instance.
const StreamOps* HostStreamOps();
const MemoryOps* HostMemoryOps();
const BufferOps* HostBufferOps();

// The GstBuffer behind a sample's private value, trimmed to the sample's
// size. The caller owns the returned reference.
GstBuffer* TakeSampleBuffer(void* privateValue, uint32_t size);

}  // namespace aacgst
