/*
 * Picks the text or JSON report and works out the figures their summaries share from the walked
 * frame headers and the encoder delay and padding.
 */
#include "report.h"

#include "time_format.h"

namespace aacprobe {

std::unique_ptr<Report> MakeReport(const Options& options, std::FILE* out) {
  return options.json ? MakeJsonReport(options, out) : MakeTextReport(options, out);
}

FrameFigures FiguresOf(const Summary& s, const FrameStats& f) {
  FrameFigures figures;
  figures.counted = s.adts && f.complete && f.frames != 0;
  figures.rate = f.haveFirst ? f.first.SampleRate() : 0;
  if (figures.counted) figures.micros = SamplesToMicros(f.samples, figures.rate);
  const MetadataValue* delay = FindMetadata(s, MDID_ENCODER_DELAY);
  const MetadataValue* padding = FindMetadata(s, MDID_ENCODER_PADDING);
  if (figures.counted && delay != nullptr && padding != nullptr) {
    // Added in 64 bits, so two 32-bit values cannot wrap. A trim of 2000 on 1024 samples gives 0,
    // not an underflow.
    uint64_t trim = uint64_t{IntegerOf(*delay)} + IntegerOf(*padding);
    figures.playable = f.samples > trim ? f.samples - trim : 0;
  }
  return figures;
}

}  // namespace aacprobe
