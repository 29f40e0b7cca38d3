// A progress bar on standard error, driven by the plug-in's reads.
#pragma once

#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "file_host.h"

namespace aacprobe {

// A progress bar on standard error for work that takes more than a moment:
// delivering or dumping a large file, the full scan of one, and the walk of
// its frames. It follows
// the plug-in's reads through the host, so it moves during a single long
// plug-in call too. Shown only on a terminal, and cleared when the work ends.
class Progress {
 public:
  Progress(FileHost& host, bool wanted, const char* label)
      : host_(host), label_(label), enabled_(wanted && isatty(STDERR_FILENO) == 1) {
    start_ = Now();
    if (enabled_) host_.ObserveReads(&Progress::OnRead, this);
  }
  ~Progress() { Finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Finish() {
    if (enabled_) host_.ObserveReads(nullptr, nullptr);
    enabled_ = false;
    if (drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
  }

 private:
  static void OnRead(void* self, uint64_t position, uint64_t size) {
    static_cast<Progress*>(self)->Update(position, size);
  }

  void Update(uint64_t done, uint64_t total) {
    if (!enabled_ || total == 0) return;
    double t = Now();
    if (t - start_ < 0.5 || t - last_ < 0.1) return;
    last_ = t;
    const int width = 40;
    uint64_t shown = done > total ? total : done;
    int filled = static_cast<int>(shown * width / total);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(width - filled), '.');
    // MiB, the unit the README gives sizes in.
    std::fprintf(stderr, "\r%s [%s] %3d%%  %.1f / %.1f MiB", label_, bar.c_str(),
                 static_cast<int>(shown * 100 / total), static_cast<double>(shown) / 1048576.0,
                 static_cast<double>(total) / 1048576.0);
    std::fflush(stderr);
    drawn_ = true;
  }

  static double Now() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
  }

  FileHost& host_;
  const char* label_;
  bool enabled_;
  bool drawn_ = false;
  double start_ = 0;
  double last_ = 0;
};

}  // namespace aacprobe
