// How far a run is, shown on stderr while it writes: the part it is in, the percent of the work
// done, the bytes written, the rate and the time left.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace subset_sums {

// One part of the run's list of jobs, in the order they are written.
struct ProgressPart {
  const char* name;  // "sum line", "histogram", "matching sums"
  std::size_t jobs;
  double work;  // the part's share of the run, in any unit the other parts share
};

struct ProgressSettings {
  using Clock = std::chrono::steady_clock;
  // Redraw one line with carriage returns (a terminal), or write a whole line per update (a log).
  bool terminal = false;
  // Nothing is shown before this, so that a short run shows at most the final line.
  Clock::duration first = std::chrono::seconds(1);
  // Between updates; zero picks a few times a second on a terminal, every second in a log.
  Clock::duration every = Clock::duration::zero();
  // The clock; steady_clock's when empty. Tests drive it by hand.
  std::function<Clock::time_point()> now;
};

// Shows the progress of one run. Every call comes from the thread that writes the output, which
// alone owns the object: the formatting threads never see it. Between updates a call costs a
// clock reading.
class Progress {
 public:
  Progress(std::ostream& err, ProgressSettings settings);

  // The run's jobs are about to be written; the clock starts.
  void start(std::vector<ProgressPart> parts);
  // Job `job` (numbered across the parts) has been written: `bytes` more on stdout.
  void wrote(std::size_t job, std::size_t bytes);
  // The run ends. Well (`ok`): a last update says 100%. Either way a line drawn on a terminal is
  // ended, so that whatever follows starts on a line of its own.
  void finish(bool ok);

  // The text of an update, without line end: for tests.
  std::string line() const;

 private:
  ProgressSettings::Clock::time_point now() const;
  void show(const std::string& text, bool last);

  std::ostream& err_;
  ProgressSettings settings_;
  std::vector<ProgressPart> parts_;
  double total_work_ = 0;
  double done_work_ = 0;
  std::size_t part_ = 0;          // the part of the next job to write
  std::size_t part_first_ = 0;    // its first job
  std::size_t jobs_written_ = 0;  // jobs 0 to this - 1 are written
  std::uint64_t bytes_ = 0;
  bool finished_ = false;
  ProgressSettings::Clock::time_point started_{};
  ProgressSettings::Clock::time_point next_update_{};
  std::size_t drawn_ = 0;  // the length of the line on the terminal, 0 when none is open
};

}  // namespace subset_sums
