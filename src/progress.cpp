// Formatting and pacing the progress updates.
#include "progress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace subset_sums {
namespace {

using Clock = ProgressSettings::Clock;

// A few redraws a second look alive without flicker; a log wants a line every second or so.
constexpr auto kTerminalEvery = std::chrono::milliseconds(200);
constexpr auto kLogEvery = std::chrono::seconds(1);

// `bytes` with a binary unit and one decimal: "512 B", "1.5 KiB", "16.0 GiB".
std::string size_text(double bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%.0f B", bytes);
  else
    std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  return text;
}

// Whole seconds as "7 s", "3 min 05 s" or "2 h 04 min".
std::string duration_text(double seconds) {
  const long long s = std::llround(std::max(seconds, 0.0));
  char text[48];
  if (s < 60)
    std::snprintf(text, sizeof text, "%lld s", s);
  else if (s < 3600)
    std::snprintf(text, sizeof text, "%lld min %02lld s", s / 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld h %02lld min", s / 3600, s / 60 % 60);
  return text;
}

}  // namespace

Progress::Progress(std::ostream& err, ProgressSettings settings)
    : err_(err), settings_(std::move(settings)) {
  if (settings_.every <= Clock::duration::zero())
    settings_.every = settings_.terminal ? Clock::duration(kTerminalEvery) : Clock::duration(kLogEvery);
}

Clock::time_point Progress::now() const {
  return settings_.now ? settings_.now() : Clock::now();
}

void Progress::start(std::vector<ProgressPart> parts) {
  parts_ = std::move(parts);
  total_work_ = 0;
  for (const ProgressPart& part : parts_) total_work_ += part.work;
  started_ = now();
  next_update_ = started_ + settings_.first;
  // Empty parts are passed over at once.
  while (part_ < parts_.size() && parts_[part_].jobs == 0) ++part_;
}

void Progress::wrote(std::size_t job, std::size_t bytes) {
  bytes_ += bytes;
  jobs_written_ = job + 1;
  if (part_ < parts_.size()) {
    done_work_ += parts_[part_].work / static_cast<double>(parts_[part_].jobs);
    // Past the part's last job: the next part, skipping any that has none.
    while (part_ < parts_.size() && jobs_written_ >= part_first_ + parts_[part_].jobs) {
      part_first_ += parts_[part_].jobs;
      ++part_;
    }
  }
  const Clock::time_point t = now();
  if (t < next_update_) return;
  next_update_ = t + settings_.every;
  show(line(), false);
}

void Progress::finish(bool ok) {
  if (finished_) return;
  finished_ = true;
  if (ok) {
    show(line(), true);
  } else if (drawn_ > 0) {
    // The line drawn so far stays; what follows starts below it.
    err_ << '\n';
    err_.flush();
    drawn_ = 0;
  }
}

std::string Progress::line() const {
  const double seconds = std::chrono::duration<double>(now() - started_).count();
  const double bytes = static_cast<double>(bytes_);
  const std::string rate = seconds > 0 ? " at " + size_text(bytes / seconds) + "/s" : "";
  if (finished_)
    return "subset-sums: done, 100%, " + size_text(bytes) + " in " + duration_text(seconds) + rate;

  // Floor, and below 100 until the run has ended: 100% says the run is over.
  const double done = total_work_ > 0 ? std::min(done_work_ / total_work_, 1.0) : 0;
  const int percent = std::min(static_cast<int>(done * 100), 99);
  const char* part = part_ < parts_.size() ? parts_[part_].name
                     : parts_.empty()        ? "writing"
                                             : parts_.back().name;
  char head[64];
  std::snprintf(head, sizeof head, "subset-sums: %s, %d%%, ", part, percent);
  std::string text = head + size_text(bytes) + rate;
  if (done > 0)
    text += ", about " + duration_text(seconds * (1 - done) / done) + " left";
  return text;
}

void Progress::show(const std::string& text, bool last) {
  if (settings_.terminal) {
    // Spaces cover what is left of a longer line before it.
    std::string drawn = "\r" + text;
    if (text.size() < drawn_) drawn.append(drawn_ - text.size(), ' ');
    drawn_ = text.size();
    if (last) {
      drawn += '\n';
      drawn_ = 0;
    }
    err_ << drawn;
  } else {
    err_ << text << '\n';
  }
  err_.flush();
}

}  // namespace subset_sums
