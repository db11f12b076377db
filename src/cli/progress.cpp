// Formatting and pacing the progress updates.
#include "progress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#if defined(__has_include)
#if __has_include(<sys/ioctl.h>)
#include <sys/ioctl.h>
#endif
#endif

#include "wrap.hpp"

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

// Whole seconds as "under 1 s", "7 s", "3 min 05 s" or "2 h 04 min".
std::string duration_text(double seconds) {
  const long long s = std::llround(std::max(seconds, 0.0));
  char text[48];
  if (s == 0)
    return "under 1 s";
  else if (s < 60)
    std::snprintf(text, sizeof text, "%lld s", s);
  else if (s < 3600)
    std::snprintf(text, sizeof text, "%lld min %02lld s", s / 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld h %02lld min", s / 3600, s / 60 % 60);
  return text;
}

// One field of an update: what comes before it when a field precedes it, its text, and its rank
// in leaving the line when the line is too wide: the highest goes first, 0 never.
struct Field {
  const char* separator;
  std::string text;
  int drop;
};

// `fields` joined into a line of at most `room` columns, the fields of the highest rank left out
// first; cut mid-word only where the fields that never go are too wide themselves.
std::string fit(std::vector<Field> fields, std::size_t room) {
  constexpr int kLeftOut = -1;
  const auto joined = [&fields] {
    std::string text;
    for (const Field& field : fields) {
      if (field.drop == kLeftOut || field.text.empty()) continue;
      if (!text.empty()) text += field.separator;
      text += field.text;
    }
    return text;
  };
  std::string text = joined();
  while (text.size() > room) {
    const auto most =
        std::max_element(fields.begin(), fields.end(),
                         [](const Field& a, const Field& b) { return a.drop < b.drop; });
    if (most->drop <= 0) {
      text.resize(room);
      break;
    }
    most->drop = kLeftOut;
    text = joined();
  }
  return text;
}

}  // namespace

std::size_t terminal_width(int fd) {
#ifdef TIOCGWINSZ
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0) return size.ws_col;
#else
  static_cast<void>(fd);
#endif
  return 0;
}

std::vector<ProgressPart> expected_parts(const Input& input, std::size_t line_jobs,
                                         std::size_t report_jobs) {
  // Sums of subsets drawn at random: their mean width, and how often two of them agree, which
  // says how many distinct sums there are (k draws from d equally likely sums agree in about
  // k^2 / 2d pairs).
  constexpr std::size_t kDraws = 1024;
  // Wrapped, or the true sums of --exact.
  std::vector<std::int64_t> sums(kDraws);
  std::uint32_t state = 0x9e3779b9u;
  double width = 0;
  for (std::int64_t& sum : sums) {
    std::int32_t wrapped = 0;
    sum = 0;
    for (std::int32_t level = 1; level <= input.n; ++level) {
      state ^= state << 13;  // xorshift32
      state ^= state >> 17;
      state ^= state << 5;
      if ((state & 1) == 0) continue;
      wrapped = wrapping_add(wrapped, input.A[static_cast<std::size_t>(level)]);
      sum += input.A[static_cast<std::size_t>(level)];
    }
    if (!input.exact) sum = wrapped;
    width += static_cast<double>(std::to_string(sum).size());
  }
  width /= kDraws;
  std::sort(sums.begin(), sums.end());
  double agreeing = 0;
  for (std::size_t i = 0, j; i < kDraws; i = j) {
    for (j = i + 1; j < kDraws && sums[j] == sums[i];) ++j;
    const double same = static_cast<double>(j - i);
    agreeing += same * (same - 1) / 2;
  }
  const double subsets = std::ldexp(1.0, input.n);
  const double distinct =
      agreeing > 0 ? std::min(subsets, kDraws * (kDraws - 1) / (2 * agreeing)) : subsets;
  // Each sum and its space; a line per distinct sum, its count mostly of one digit; and the
  // matching sums, all of them when every sum is reached once, fewer the more sums repeat.
  return {{"sum line", line_jobs, line_jobs > 0 ? subsets * (width + 1) : 0},
          {"histogram", report_jobs, distinct * (width + 3)},
          {"matching sums", report_jobs, distinct * (width + 1) * distinct / subsets}};
}

Progress::Progress(std::ostream& err, ProgressSettings settings)
    : err_(err), settings_(std::move(settings)) {
  if (settings_.every <= Clock::duration::zero())
    settings_.every =
        settings_.terminal ? Clock::duration(kTerminalEvery) : Clock::duration(kLogEvery);
}

Clock::time_point Progress::now() const { return settings_.now ? settings_.now() : Clock::now(); }

void Progress::start(std::vector<ProgressPart> parts) {
  started_ = now();
  next_update_ = started_ + settings_.first;
  expect(std::move(parts));
}

void Progress::start_counting() {
  counting_ = true;
  start({});
}

void Progress::expect(std::vector<ProgressPart> parts) {
  parts_ = std::move(parts);
  // Empty parts are passed over at once.
  part_ = 0;
  while (part_ < parts_.size() && parts_[part_].jobs == 0) ++part_;
}

void Progress::writing(std::size_t bytes) {
  bytes_ += bytes;
  part_bytes_ += static_cast<double>(bytes);
  tick();
}

void Progress::wrote(std::size_t job, std::size_t bytes) {
  bytes_ += bytes;
  part_bytes_ += static_cast<double>(bytes);
  finished_jobs(job + 1, 1);
  tick();
}

void Progress::counted(std::size_t done) {
  if (done > jobs_written_) {
    // Each job counts as one byte of its part: the percent is the jobs done over all of them.
    const std::size_t more = done - jobs_written_;
    bytes_ += more;
    part_bytes_ += static_cast<double>(more);
    finished_jobs(done, more);
  }
  tick();
}

Check Progress::counting(const char* part) {
  start_counting();
  return [this, part, expected = false](std::size_t done, std::size_t items) mutable {
    if (!expected && items > 0) {
      expect({{part, items, static_cast<double>(items)}});
      expected = true;
    }
    counted(done);
  };
}

void Progress::finished_jobs(std::size_t written, std::size_t jobs) {
  jobs_written_ = written;
  if (part_ >= parts_.size()) return;
  part_job_bytes_ = part_bytes_;
  part_jobs_ += jobs;
  // Past the part's last job: the next part, skipping any that has none.
  while (part_ < parts_.size() && jobs_written_ >= part_first_ + parts_[part_].jobs) {
    if (parts_[part_].bytes > 0) scale_ = part_bytes_ / parts_[part_].bytes;
    before_part_ += part_bytes_;
    part_first_ += parts_[part_].jobs;
    part_bytes_ = 0;
    part_job_bytes_ = 0;
    part_jobs_ = 0;
    ++part_;
  }
}

void Progress::tick() {
  const Clock::time_point t = now();
  if (t < next_update_) return;
  next_update_ = t + settings_.every;
  show(line(), false);
}

double Progress::done() const {
  // A run that counts its jobs knows none until its parts are expected.
  if (parts_.empty()) return 0;
  if (part_ >= parts_.size()) return 1;
  // The part being written is expected to go on as its jobs so far went, and the parts after it
  // to differ from what they expect as the last part that wrote did.
  const ProgressPart& current = parts_[part_];
  double scale = scale_;
  double expected = current.bytes * scale;
  if (part_jobs_ > 0) {
    expected =
        part_job_bytes_ / static_cast<double>(part_jobs_) * static_cast<double>(current.jobs);
    if (current.bytes > 0) scale = expected / current.bytes;
  }
  expected = std::max(expected, part_bytes_);
  double total = before_part_ + expected;
  for (std::size_t p = part_ + 1; p < parts_.size(); ++p) total += parts_[p].bytes * scale;
  return total > 0 ? std::min(static_cast<double>(bytes_) / total, 1.0) : 0;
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

std::string Progress::line() {
  const double seconds = std::chrono::duration<double>(now() - started_).count();
  const double bytes = static_cast<double>(bytes_);
  // What is counted in jobs has no bytes to show.
  const std::string written = counting_ ? "" : size_text(bytes);
  const std::string rate = seconds > 0 && !counting_ ? size_text(bytes / seconds) + "/s" : "";
  // A line as wide as the terminal wraps on some, and each redraw would then scroll.
  const std::size_t room =
      settings_.terminal && settings_.width > 0 ? settings_.width - 1 : std::string::npos;
  // Too wide, the line loses first the rate, which the percent and the time left sum up, then
  // the program's name (the line is plainly its own), then the bytes, the time and the part
  // name: never the percent. Whole fields go, so that what is left reads as it would in full.
  if (finished_)
    return fit({{"", "subset-sums:", 4},
                {" ", "done", 1},
                {", ", "100%", 0},
                {", ", written, 3},
                {" in ", duration_text(seconds), 2},
                {" at ", rate, 5}},
               room);

  // Floor, never back, and below 100 until the run has ended: 100% says the run is over.
  const double done = this->done();
  percent_ = std::clamp(static_cast<int>(done * 100), percent_, 99);
  const char* part = part_ < parts_.size() ? parts_[part_].name
                     : !parts_.empty()     ? parts_.back().name
                     : counting_           ? "starting"
                                           : "writing";
  std::string left;
  if (done > 0) {
    // "about" an estimate, but "under 1 s left" as it stands.
    const double remaining = seconds * (1 - done) / done;
    left = (std::llround(remaining) > 0 ? "about " : "") + duration_text(remaining) + " left";
  }
  return fit({{"", "subset-sums:", 4},
              {" ", part, 1},
              {", ", std::to_string(percent_) + "%", 0},
              {", ", written, 3},
              {" at ", rate, 5},
              {", ", left, 2}},
             room);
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
