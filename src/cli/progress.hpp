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

#include "distribution.hpp"
#include "input.hpp"

namespace subset_sums {

// One part of the run's list of jobs, in the order they are written.
struct ProgressPart {
  const char* name;  // "sum line", "histogram", "matching sums"
  std::size_t jobs;
  double bytes;  // what the part is expected to write, until its first jobs say better
};

// The parts of a run on `input`: the sum line in `line_jobs` jobs (none when it is left out), then
// the histogram block and the matching sums in `report_jobs` jobs each, with the bytes each is
// expected to write, from the widths and the repeats of the sums of a sample of subsets.
std::vector<ProgressPart> expected_parts(const Input& input, std::size_t line_jobs,
                                         std::size_t report_jobs);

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
  // The terminal's width in columns; a redrawn line is cut to one column less (a line as wide as
  // the terminal wraps on some and scrolls at each redraw). 0: unknown, nothing is cut.
  std::size_t width = 0;
};

// The width in columns of the terminal on descriptor `fd`, or 0 where it cannot be told (not a
// terminal, or a system without TIOCGWINSZ).
std::size_t terminal_width(int fd);

// Shows the progress of one run. Every call comes from the thread that writes the output, which
// alone owns the object: the formatting threads never see it. Between updates a call costs a
// clock reading.
class Progress {
 public:
  Progress(std::ostream& err, ProgressSettings settings);

  // The run's jobs are about to be written; the clock starts.
  void start(std::vector<ProgressPart> parts);
  // The same for a run that writes nothing until the end (a summary, the bins): its parts count
  // jobs, not bytes, and the line says no bytes and no rate. The parts come once they are known
  // (expect()); the clock starts here.
  void start_counting();
  void expect(std::vector<ProgressPart> parts);
  // `bytes` more of the job being written are on stdout; the job goes on.
  void writing(std::size_t bytes);
  // Job `job` (numbered across the parts) has been written, its last `bytes` with it.
  void wrote(std::size_t job, std::size_t bytes);
  // For a run that counts: `done` of its jobs are finished, on all its threads (never fewer than
  // the call before); with none expected yet, the line shows the time gone by.
  void counted(std::size_t done);
  // Starts counting, and returns the check that shows a summary's or the bins' progress as the
  // part `part`: the items it hears of, once it hears how many there are, finished on every
  // thread.
  Check counting(const char* part);
  // The run ends. Well (`ok`): a last update says 100%. Either way a line drawn on a terminal is
  // ended, so that whatever follows starts on a line of its own.
  void finish(bool ok);

 private:
  // The text of an update, without line end, fitted to the terminal's width when it is known.
  std::string line();
  // Shows an update if one is due.
  void tick();
  // `jobs` more jobs are finished, jobs 0 to `written` - 1 in all: the part they end moves on.
  void finished_jobs(std::size_t written, std::size_t jobs);
  ProgressSettings::Clock::time_point now() const;
  // The part of the run written: the bytes so far over what the whole run is expected to write.
  double done() const;
  void show(const std::string& text, bool last);

  std::ostream& err_;
  ProgressSettings settings_;
  std::vector<ProgressPart> parts_;
  std::size_t part_ = 0;          // the part of the next job to write
  std::size_t part_first_ = 0;    // its first job
  std::size_t part_jobs_ = 0;     // its jobs written
  double part_bytes_ = 0;         // its bytes written
  double part_job_bytes_ = 0;     // the bytes of its jobs written in full
  double before_part_ = 0;        // the bytes of the parts before it
  double scale_ = 1;              // what the last part that wrote wrote, over what it expected
  std::size_t jobs_written_ = 0;  // jobs 0 to this - 1 are written
  std::uint64_t bytes_ = 0;
  int percent_ = 0;  // the last percent shown: it never goes back
  bool finished_ = false;
  bool counting_ = false;  // jobs, not bytes: the line shows neither bytes nor a rate
  ProgressSettings::Clock::time_point started_{};
  ProgressSettings::Clock::time_point next_update_{};
  std::size_t drawn_ = 0;  // the length of the line on the terminal, 0 when none is open
};

}  // namespace subset_sums
