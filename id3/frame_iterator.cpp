#include "id3/frame_iterator.h"

// Placeholder until the frame walk lands: every walk misses.
void IteratorInit(FrameIterator* it, ID3Parser* parser, const char*) {
  *it = FrameIterator{};
  it->parser = parser;
}
void IteratorNext(FrameIterator*) {}
void IteratorExit(FrameIterator*) {}
uint32_t Miss(const FrameIterator* it) { return it->frameData == nullptr ? 1 : 0; }
void SearchFrame(FrameIterator*) {}
void FetchFrameID(FrameIterator*, char** idOut) { *idOut = nullptr; }
uint32_t GetHeadSize(const FrameIterator*) { return 0; }
uint32_t ID3Ver(const ID3Core* core) { return core->version; }
void CopyString(ID3Core*, char** target, const char*) { *target = nullptr; }
