// subset-sums-mpi: what subset-sums writes without the sum line (the histogram, its summary or
// its bins), the walk of the 2^n sums spread over the ranks of an MPI job.
//
// Rank 0 reads the command line and standard input and tells every rank the values and the
// tuning, so that every rank cuts the histogram into the same ranges. Where the histogram is the
// stored table's runs, every rank builds the table (a small part of the work) and walks a block
// of consecutive ranges, the engine's ranges holding about the same number of entries each; the
// bins, which need no walk, take a block of the runs instead, each run as many entries as the
// next. The dense and the wide table, whose build is the whole work and would be sent whole, are
// made on rank 0 alone. Rank 0 puts the shares together in order and writes the output: the
// summary's facts and the bins' counts once every share is in, the histogram's text as it
// comes, each rank's jobs after those of the ranks before it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "cpus.hpp"
#include "distribution.hpp"
#include "engine.hpp"
#include "fd_input.hpp"
#include "forms.hpp"
#include "options.hpp"
#include "output.hpp"
#include "progress.hpp"
#include "ranks.hpp"
#include "report.hpp"
#include "shares.hpp"

#ifndef SUBSET_SUMS_VERSION
#define SUBSET_SUMS_VERSION "unknown"
#endif

namespace {

using namespace subset_sums;
using namespace subset_sums::mpi;

constexpr const char* kName = "subset-sums-mpi";

const char* const kMpiUsage =
    "Usage: mpiexec -n R subset-sums-mpi [--threads=N] [--memory=SIZE] [--exact]\n"
    "                   [--no-sum-line | --summary | --bins=K] [--progress]\n"
    "                   [--output=FILE] < input\n"
    "       subset-sums-mpi --help | --version\n"
    "\n"
    "Writes what subset-sums writes without the sum line, byte for byte, on any\n"
    "number of ranks: the histogram (\"count sum\" lines, the reference count and\n"
    "the matching sums), or with --summary its facts, or with --bins=K its counts\n"
    "in at most K bins. Rank 0 reads the input; each rank walks a share of the\n"
    "sums on its own threads; rank 0 writes the output.\n"
    "\n"
    "  --threads=N    work on at most N threads on each rank (default: one per\n"
    "                 CPU the rank may use)\n"
    "  --memory=SIZE  take at most SIZE of memory for the histogram on each rank,\n"
    "                 as rank 0 reads it (default: half of rank 0's memory)\n"
    "  --exact        the true sums, signed 64-bit, rather than modulo 2^32\n"
    "  --no-sum-line  accepted, as the sum line is never written\n"
    "  --summary, --bins=K, --progress\n"
    "                 as subset-sums takes them; --progress on rank 0 shows the\n"
    "                 whole job\n"
    "  --output=FILE, --output FILE\n"
    "                 rank 0 writes FILE (made anew) rather than standard output,\n"
    "                 which the launcher forwards: a write that fails there (a\n"
    "                 full disk) ends the job with a message and status 1\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 when the output was written; 1 as subset-sums says it, or when\n"
    "a rank failed.\n";

// Where rank 0 writes the output: standard output, or the file --output names; rank 0's alone.
int output_fd = 1;
const char* output_path = nullptr;

// Takes --output=FILE or --output FILE out of the arguments (the tool's parser would warn of it),
// leaving the rest in `kept`; the last one given counts. False, said, where FILE is missing.
bool take_output(int argc, char** argv, std::vector<char*>& kept) {
  kept.assign(argv, argv + 1);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--output=", 0) == 0) {
      output_path = argv[i] + 9;
    } else if (arg == "--output" && i + 1 < argc) {
      output_path = argv[++i];
    } else if (arg == "--output") {
      output_path = "";
    } else {
      kept.push_back(argv[i]);
    }
  }
  if (output_path != nullptr && *output_path == '\0') {
    std::fprintf(stderr, "%s: --output takes the name of a file, got ''\n", kName);
    return false;
  }
  return true;
}

// Opens the file --output names, made anew; false, said, where it cannot be.
bool open_output() {
  if (output_path == nullptr) return true;
  output_fd = ::open(output_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (output_fd >= 0) return true;
  std::fprintf(stderr, "%s: cannot write '%s': %s\n", kName, output_path, std::strerror(errno));
  return false;
}

// What rank 0 tells every rank before any work, as words.
struct Settings {
  std::uint64_t stop = 0;  // 1: the command line was all there was to do; status says how it went
  std::uint64_t status = 0;
  std::uint64_t form = 0;  // RunOptions::Form
  std::uint64_t bins = 1;
  std::uint64_t progress = 0;
  std::uint64_t threads = 0;                        // per rank; 0 for each rank's own CPUs
  std::uint64_t memory = 0;                         // the budget, resolved on rank 0
  std::uint64_t stored_levels = ~std::uint64_t{0};  // fixed on rank 0, so that every rank's runs
                                                    // and ranges are the same; all ones: unset
  // The tests' knobs (SUBSET_SUMS_MPI_TESTING): small ranges and pieces, and a rank made to fail.
  std::uint64_t range_entries = 0;
  std::uint64_t piece_entries = 0;
  std::uint64_t fail_rank = ~std::uint64_t{0};
  std::uint64_t killed_rank = ~std::uint64_t{0};
  std::uint64_t traffic = 0;  // 1: each rank says at the end what it sent and received
  std::uint64_t exact = 0;    // the true sums (--exact)

  static constexpr std::size_t kWords = 14;
  std::vector<std::uint64_t> words() const {
    return {stop,          status,        form,      bins,        progress, threads, memory,
            stored_levels, range_entries, fail_rank, killed_rank, traffic,  exact,   piece_entries};
  }
  static Settings of(const std::vector<std::uint64_t>& w) {
    Settings s;
    if (w.size() != kWords) return s;
    s.stop = w[0];
    s.status = w[1];
    s.form = w[2];
    s.bins = w[3];
    s.progress = w[4];
    s.threads = w[5];
    s.memory = w[6];
    s.stored_levels = w[7];
    s.range_entries = w[8];
    s.fail_rank = w[9];
    s.killed_rank = w[10];
    s.traffic = w[11];
    s.exact = w[12];
    s.piece_entries = w[13];
    return s;
  }
};

// Reads the tests' knobs: "range_entries=5 piece_entries=8 stored_levels=2 fail_rank=1" (or
// killed_rank=1), and
// bench/mpi's "traffic=1".
void read_testing_knobs(Settings& s) {
  const char* text = std::getenv("SUBSET_SUMS_MPI_TESTING");
  if (text == nullptr) return;
  std::istringstream in(text);
  std::string item;
  while (in >> item) {
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = item.substr(0, equals);
    const std::uint64_t value = std::strtoull(item.c_str() + equals + 1, nullptr, 10);
    if (name == "range_entries") s.range_entries = value;
    if (name == "piece_entries") s.piece_entries = value;
    if (name == "stored_levels") s.stored_levels = value;
    if (name == "fail_rank") s.fail_rank = value;
    if (name == "killed_rank") s.killed_rank = value;
    if (name == "traffic") s.traffic = value;
  }
}

// Writes `text` to stdout as the tool's --help does; 1 where the write failed.
int print(const char* text) {
  if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  if (errno != EPIPE) std::fprintf(stderr, "%s: write error: %s\n", kName, std::strerror(errno));
  return 1;
}

// A failure that every rank would meet alike, said once by rank 0.
void say(const std::string& message) { std::fprintf(stderr, "%s: %s\n", kName, message.c_str()); }

// What an exception that ends a rank's work says.
std::string message_of(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const TooManySums& e) {
    return e.what();
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const WriteError& e) {
    return std::string("write error: ") + e.what();
  } catch (const std::exception& e) {
    return e.what();
  }
}

// The tests' failing rank: as if its memory had run out, or it had been killed.
struct Failing {
  bool here = false;
  bool killed = false;
  void at_work() const {
    if (killed) std::raise(SIGKILL);
    if (here) throw std::bad_alloc();
  }
};

// ---- The job. ----

class Job {
 public:
  Job(const World& world, const Input& input, const Settings& settings, Progress& meter)
      : world_(world), input_(input), settings_(settings), meter_(meter) {
    tuning_.threads = settings.threads > 0 ? static_cast<int>(settings.threads) : usable_cpus();
    tuning_.memory = settings.memory;
    if (settings.stored_levels != ~std::uint64_t{0})
      tuning_.stored_levels = static_cast<std::int32_t>(settings.stored_levels);
    tuning_.range_entries = static_cast<std::size_t>(settings.range_entries);
    tuning_.piece_entries = static_cast<std::size_t>(settings.piece_entries);
    failing_.here = settings.fail_rank == static_cast<std::uint64_t>(world.rank);
    failing_.killed = settings.killed_rank == static_cast<std::uint64_t>(world.rank);
    progress_ = settings.progress != 0;
  }

  // Runs the job on this rank; returns the job's exit status, the same on every rank.
  int run() {
    // Rank 0 finds the histogram's form: the stored table's runs are spread, the others made
    // here alone. A refusal is said here, once.
    std::uint64_t spread = 0;
    int status = 0;
    if (world_.rank == 0) {
      try {
        // The form as the tool would choose it, in a run that writes no text (the same choice).
        const bool counts = settings_.form != static_cast<std::uint64_t>(RunOptions::Form::report);
        const Check counting = counts ? start_counting() : Check();
        Engine probe(input_, tuning_, {}, while_built(counting));
        spread = probe.runs() != nullptr ? 1 : 0;
      } catch (...) {
        finish(false);
        say(message_of(std::current_exception()));
        status = 1;
      }
    }
    std::vector<std::uint64_t> decision{static_cast<std::uint64_t>(status), spread};
    broadcast(decision);
    if (decision[0] != 0) return 1;
    spread_ = decision[1] != 0;
    owners_ = spread_ ? world_.size : 1;
    if (world_.rank >= owners_) return agree(0);
    // Every rank that walks takes the runs, the form rank 0 found.
    if (spread_) tuning_.form = Tuning::Form::kRuns;
    switch (static_cast<RunOptions::Form>(settings_.form)) {
      case RunOptions::Form::summary:
        return summary();
      case RunOptions::Form::bins:
        return bins();
      case RunOptions::Form::report:
        break;
    }
    return histogram();
  }

 private:
  // ---- Progress, shown on rank 0 alone. ----

  // The summary's or the bins' progress line, started at the first call.
  Check start_counting() {
    if (!progress_ || world_.rank != 0 || counting_started_) return counted_;
    counting_started_ = true;
    const char* part =
        settings_.form == static_cast<std::uint64_t>(RunOptions::Form::bins) ? "bins" : "summary";
    counted_ = meter_.counting(part);
    return counted_;
  }
  static std::function<void()> while_built(const Check& check) {
    if (!check) return {};
    return [check] { check(0, 0); };
  }
  void finish(bool ok) {
    if (progress_ && world_.rank == 0) meter_.finish(ok);
  }

  // ---- The summary and the bins: a share on every rank, put together on rank 0. ----

  // Rank r's share of `units` (ranges or runs), as its part of the whole job's progress.
  struct Shares {
    std::vector<std::uint64_t> done;   // what each rank has done of its share, in units
    std::vector<std::uint64_t> units;  // each rank's share
    std::vector<bool> in;              // each rank's result has come
    std::vector<std::vector<std::uint64_t>> results;
    std::vector<std::string> messages;
  };

  // The check a rank walks its share with: rank 0 shows the whole job's progress and takes the
  // messages that came meanwhile; the others tell rank 0 how far they are, a few times a second.
  Check share_check(Shares& shares) {
    return [this, &shares, last = std::chrono::steady_clock::time_point{}](
               std::size_t done, std::size_t items) mutable {
      failing_.at_work();
      if (items == 0) return;
      const std::uint64_t units = shares.units[static_cast<std::size_t>(world_.rank)];
      const std::uint64_t in_units = units * done / items;
      if (world_.rank == 0) {
        shares.done[0] = in_units;
        take_messages(shares, false);
        return;
      }
      if (!progress_) return;
      const auto now = std::chrono::steady_clock::now();
      if (now - last < std::chrono::milliseconds(250)) return;
      // One report on its way at a time: the walk never waits for rank 0 to take it.
      if (progress_request_ != MPI_REQUEST_NULL) {
        int sent = 0;
        MPI_Test(&progress_request_, &sent, MPI_STATUS_IGNORE);
        if (sent == 0) return;
      }
      last = now;
      progress_words_[0] = in_units;
      progress_words_[1] = units;
      MPI_Isend(progress_words_, 2, MPI_UINT64_T, 0, kProgress, MPI_COMM_WORLD, &progress_request_);
      traffic.sent += sizeof progress_words_;
    };
  }

  // Rank 0: takes what has come from the other ranks (waiting for every result where `all`),
  // showing the progress meanwhile.
  void take_messages(Shares& shares, bool all) {
    for (;;) {
      std::size_t missing = 0;
      for (int r = 1; r < owners_; ++r) missing += shares.in[static_cast<std::size_t>(r)] ? 0 : 1;
      MPI_Status status;
      const bool any = probe(MPI_ANY_SOURCE, MPI_ANY_TAG, status, false);
      if (!any) {
        show(shares);
        if (!all || missing == 0) return;
        wait_until([&] { return probe(MPI_ANY_SOURCE, MPI_ANY_TAG, status, false); });
      }
      const auto from = static_cast<std::size_t>(status.MPI_SOURCE);
      if (status.MPI_TAG == kMessage) {
        shares.messages[from] = receive_text(status);
        shares.in[from] = true;
        continue;
      }
      std::vector<std::uint64_t> words = receive_words(status);
      if (status.MPI_TAG == kProgress && words.size() == 2) {
        shares.done[from] = std::max(shares.done[from], words[0]);
      } else if (status.MPI_TAG == kResult) {
        shares.done[from] = shares.units[from];
        // A failed share is in once its message is.
        shares.in[from] = words[0] == 0;
        shares.results[from] = std::move(words);
      }
    }
  }

  void show(const Shares& shares) {
    if (!counted_) return;
    std::uint64_t done = 0, units = 0;
    for (std::size_t r = 0; r < shares.units.size(); ++r) {
      done += shares.done[r];
      units += shares.units[r];
    }
    counted_(static_cast<std::size_t>(done),
             static_cast<std::size_t>(std::max<std::uint64_t>(units, 1)));
  }

  Shares shares_of(std::size_t units) {
    Shares shares;
    shares.done.assign(static_cast<std::size_t>(owners_), 0);
    shares.in.assign(static_cast<std::size_t>(owners_), false);
    shares.results.resize(static_cast<std::size_t>(owners_));
    shares.messages.resize(static_cast<std::size_t>(owners_));
    for (int r = 0; r < owners_; ++r)
      shares.units.push_back(share_start(units, r + 1, owners_) - share_start(units, r, owners_));
    return shares;
  }

  // Every rank's share goes to rank 0: `work` makes this rank's words from its share of
  // `units` [first, last); rank 0 then has them all in `shares.results`, or returns 1 where a
  // rank failed, its message said.
  template <class Work>
  int gather(Shares& shares, const Work& work) {
    std::vector<std::uint64_t> words;
    std::string message;
    try {
      words = work(shares);
      words.insert(words.begin(), 0);
    } catch (...) {
      message = message_of(std::current_exception());
      words = {1};
    }
    if (progress_request_ != MPI_REQUEST_NULL) await(progress_request_);
    if (world_.rank != 0) {
      send_to_root(words.data(), words.size(), MPI_UINT64_T, kResult);
      if (words[0] != 0) send_to_root(message.data(), message.size(), MPI_CHAR, kMessage);
      return agree(0);
    }
    shares.results[0] = std::move(words);
    shares.messages[0] = message;
    shares.in[0] = true;
    take_messages(shares, true);
    for (std::size_t r = 0; r < shares.results.size(); ++r) {
      if (shares.results[r][0] == 0) continue;
      finish(false);
      // What every rank met alike is said once, as rank 0 says it; a rank's own failure names it.
      say(r == 0 || shares.messages[r] == shares.messages[0]
              ? shares.messages[r]
              : "rank " + std::to_string(r) + ": " + shares.messages[r]);
      return agree(1);
    }
    return -1;  // every share is in
  }

  // Writes `text` on rank 0 and agrees on how it went.
  int write_out(const std::function<void(Sink&)>& write) {
    int status = 0;
    try {
      FdSink out(output_fd);
      write(out);
      finish(true);
    } catch (const WriteError& e) {
      finish(false);
      if (e.error() != EPIPE) say(std::string("write error: ") + e.what());
      status = 1;
    }
    return agree(status);
  }

  int summary() {
    if (!spread_)
      return alone([&](const Check& check) {
        const Summary s = summarize(input_, tuning_, check);
        const std::string text = summary_text(input_, s);
        return [text](Sink& out) { out.write(text.data(), text.size()); };
      });
    const Check counting = start_counting();
    std::unique_ptr<Engine> engine;
    std::exception_ptr failed;
    try {
      engine = std::make_unique<Engine>(input_, tuning_, JobOutput{}, while_built(counting));
    } catch (...) {
      failed = std::current_exception();
    }
    const std::size_t ranges = engine ? engine->ranges() : 0;
    Shares shares = shares_of(ranges);
    const int status = gather(shares, [&](Shares& s) {
      if (failed) std::rethrow_exception(failed);
      const SummaryShare share =
          summarize_ranges(*engine, share_start(ranges, world_.rank, owners_),
                           share_start(ranges, world_.rank + 1, owners_), share_check(s));
      return std::vector<std::uint64_t>{share.distinct,
                                        share.first,
                                        share.last,
                                        share.matching,
                                        share.mode,
                                        share.mode_count,
                                        share.moments.keys.high(),
                                        share.moments.keys.low(),
                                        share.moments.squares.high(),
                                        share.moments.squares.low()};
    });
    if (status >= 0) return status;
    SummaryShare whole;
    for (const std::vector<std::uint64_t>& w : shares.results) {
      SummaryShare share;
      share.distinct = w[1];
      share.first = w[2];
      share.last = w[3];
      share.matching = w[4];
      share.mode = w[5];
      share.mode_count = w[6];
      share.moments.keys = U128(w[7], w[8]);
      share.moments.squares = U128(w[9], w[10]);
      combine(whole, share);
    }
    // Rank 0's own histogram has the reference count and the keys' base, as every rank's has.
    const std::string text = summary_text(input_, summary_of(input_, *engine, whole));
    return write_out([&](Sink& out) { out.write(text.data(), text.size()); });
  }

  int bins() {
    const auto k = static_cast<std::uint32_t>(settings_.bins);
    if (!spread_)
      return alone([&](const Check& check) {
        auto made = std::make_shared<Bins>(subset_sums::bins(input_, k, tuning_, check));
        return [made](Sink& out) { write_bins_text(*made, out); };
      });
    const Check counting = start_counting();
    std::unique_ptr<Engine> engine;
    std::exception_ptr failed;
    Bins made;
    try {
      engine = std::make_unique<Engine>(input_, tuning_, JobOutput{}, while_built(counting));
      made = empty_bins(*engine, k);
    } catch (...) {
      failed = std::current_exception();
    }
    const std::size_t runs = failed ? 0 : engine->runs()->runs();
    Shares shares = shares_of(runs);
    const int status = gather(shares, [&](Shares& s) {
      if (failed) std::rethrow_exception(failed);
      Bins mine = made;
      add_run_bins(*engine, mine, share_start(runs, world_.rank, owners_),
                   share_start(runs, world_.rank + 1, owners_), share_check(s));
      return mine.counts;
    });
    if (status >= 0) return status;
    for (const std::vector<std::uint64_t>& w : shares.results)
      for (std::size_t i = 0; i < made.counts.size(); ++i) made.counts[i] += w[i + 1];
    return write_out([&](Sink& out) { write_bins_text(made, out); });
  }

  // Rank 0 alone (the others are not owners): the library's own call, then the write.
  template <class Make>
  int alone(const Make& make) {
    std::function<void(Sink&)> write;
    try {
      Check check = start_counting();
      if (check)
        check = [check, this](std::size_t done, std::size_t items) {
          failing_.at_work();
          check(done, items);
        };
      else if (failing_.here)
        check = [this](std::size_t, std::size_t) { failing_.at_work(); };
      write = make(check);
    } catch (...) {
      finish(false);
      say(message_of(std::current_exception()));
      return agree(1);
    }
    return write_out(write);
  }

  // ---- The histogram: each owner formats its ranges' jobs, rank 0 writes them in order. ----

  // Job j of the report is range j's lines (j below the ranges) or range j - ranges' matching
  // sums: an owner's jobs are its ranges' lines, then their matching sums.
  int histogram() {
    std::unique_ptr<Engine> engine;
    int status = 0;
    std::string message;
    try {
      const auto range_bytes = [exact = input_.exact](std::size_t entries, bool wide_counts) {
        return report_job_bytes(entries, wide_counts, exact);
      };
      engine = std::make_unique<Engine>(input_, tuning_, JobOutput{range_bytes, 0});
      engine->wait_built();
    } catch (...) {
      message = message_of(std::current_exception());
      status = 1;
    }
    // Every owner's build, or the refusal every rank met alike, before any text.
    int worst = status;
    if (spread_) {
      MPI_Request request;
      MPI_Iallreduce(&status, &worst, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD, &request);
      await(request);
      traffic.sent += sizeof status;
      traffic.received += sizeof worst;
    }
    if (worst != 0) {
      if (world_.rank == 0) say(status != 0 ? message : "a rank failed to build the histogram");
      return agree(1);
    }
    const std::size_t ranges = engine->ranges();
    const std::size_t first = share_start(ranges, world_.rank, owners_);
    const std::size_t mine = share_start(ranges, world_.rank + 1, owners_) - first;
    if (world_.rank == 0 && progress_) meter_.start(expected_parts(input_, 0, ranges));
    try {
      FdSink stdout_sink(output_fd);
      engine->with_source([&](auto& M) {
        const Report report(M, input_.exact);
        // This rank's job i, in the report's numbering.
        const auto job_of = [&](std::size_t i) {
          return i < mine ? first + i : ranges + first + i - mine;
        };
        bool lines_relayed = false;  // rank 0 has written the other ranks' lines
        engine->pool().format_in_order(
            2 * mine,
            [&](std::size_t i, std::size_t slot, Chunk& chunk) {
              if (i == 0) failing_.at_work();
              report.format(job_of(i), static_cast<int>(slot), chunk);
            },
            [&](std::size_t i, const Chunk& chunk) {
              if (world_.rank != 0) return send_job(chunk);
              // The other ranks' lines come before rank 0's matching sums.
              if (i == mine && !lines_relayed) {
                relay(0, ranges, stdout_sink);
                lines_relayed = true;
              }
              write_job(job_of(i), chunk.data(), chunk.size(), stdout_sink);
            });
        if (world_.rank == 0) {
          if (!lines_relayed) relay(0, ranges, stdout_sink);
          relay(1, ranges, stdout_sink);
        }
      });
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      bool quiet = false;
      try {
        std::rethrow_exception(error);
      } catch (const WriteError& e) {
        quiet = e.error() == EPIPE;
      } catch (...) {
      }
      finish(false);
      // The text is cut short and other ranks may be waiting to send theirs: the job ends here.
      if (!quiet) {
        const std::string said = message_of(error);
        say(world_.rank == 0 ? said : "rank " + std::to_string(world_.rank) + ": " + said);
      }
      std::fflush(stderr);
      MPI_Abort(MPI_COMM_WORLD, 1);
    }
    finish(true);
    return agree(0);
  }

  // The most bytes a message of the histogram's text holds: a job goes as slices of this
  // size and a last one shorter (empty where it ends on a slice).
  static constexpr std::size_t kSlice = std::size_t{1} << 20;

  void send_job(const Chunk& chunk) {
    const char* data = chunk.data();
    std::size_t left = chunk.size();
    for (;;) {
      const std::size_t size = std::min(left, kSlice);
      send_to_root(data, size, MPI_CHAR, kText);
      if (size < kSlice) return;
      data += size;
      left -= size;
    }
  }

  void write_job(std::size_t job, const char* data, std::size_t size, Sink& out) {
    if (size > 0) out.write(data, size);
    if (progress_) meter_.wrote(job, size);
  }

  // Rank 0: writes the jobs of part `part` (0 the lines, 1 the matching sums) of every other
  // owner, in order, as they come.
  void relay(int part, std::size_t ranges, Sink& out) {
    std::string slice;
    for (int r = 1; r < owners_; ++r) {
      const std::size_t first = share_start(ranges, r, owners_);
      const std::size_t last = share_start(ranges, r + 1, owners_);
      for (std::size_t range = first; range < last; ++range) {
        const std::size_t job = static_cast<std::size_t>(part) * ranges + range;
        for (;;) {
          MPI_Status status;
          probe(r, kText, status, true);
          slice = receive_text(status);
          if (slice.size() < kSlice) {
            write_job(job, slice.data(), slice.size(), out);
            break;
          }
          out.write(slice.data(), slice.size());
          if (progress_) meter_.writing(slice.size());
        }
      }
    }
  }

  const World world_;
  const Input& input_;
  const Settings settings_;
  Progress& meter_;
  Tuning tuning_;
  Failing failing_;
  bool progress_ = false;
  bool counting_started_ = false;
  Check counted_;  // rank 0's progress line, counting; empty without --progress
  // A rank's report of its progress on its way to rank 0, and its words.
  MPI_Request progress_request_ = MPI_REQUEST_NULL;
  std::uint64_t progress_words_[2] = {0, 0};
  bool spread_ = false;
  int owners_ = 1;  // the ranks that walk: 0 to owners_ - 1
};

// The command line, read on rank 0 and told to every rank; warnings and errors said there.
Settings read_command_line(const World& world, int argc, char** argv) {
  std::vector<std::uint64_t> words;
  if (world.rank == 0) {
    Settings s;
    std::vector<char*> kept;
    const bool output_given = take_output(argc, argv, kept);
    kept.push_back(nullptr);
    const CommandLine command =
        parse_command_line(static_cast<int>(kept.size()) - 1, kept.data(), kName);
    switch (output_given ? command.action : CommandLine::Action::invalid) {
      case CommandLine::Action::help:
        s.stop = 1;
        s.status = static_cast<std::uint64_t>(print(kMpiUsage));
        break;
      case CommandLine::Action::version:
        s.stop = 1;
        s.status = static_cast<std::uint64_t>(print("subset-sums-mpi " SUBSET_SUMS_VERSION "\n"));
        break;
      case CommandLine::Action::invalid:
        s.stop = 1;
        s.status = 1;
        break;
      case CommandLine::Action::run:
        s.form = static_cast<std::uint64_t>(command.options.form);
        s.bins = command.options.bins;
        s.progress = command.progress ? 1 : 0;
        s.threads = static_cast<std::uint64_t>(command.threads);
        s.memory = command.memory > 0 ? command.memory : default_memory();
        s.exact = command.options.exact ? 1 : 0;
        if (!open_output()) {
          s.stop = 1;
          s.status = 1;
        }
        break;
    }
    read_testing_knobs(s);
    words = s.words();
  }
  broadcast(words);
  return Settings::of(words);
}

// The input, read on rank 0 and told to every rank; `ok` false where it could not be used
// (said on rank 0).
bool read_values(const World& world, const Settings& settings, Input& input) {
  std::vector<std::uint64_t> words;
  if (world.rank == 0) {
    FdStreamBuf buffer(0);
    std::istream in(&buffer);
    const ReadResult read = read_input(in, false);
    if (!read.error.empty()) {
      say(read.error);
      words = {1};
    } else {
      if (!read.warning.empty()) say("warning: " + read.warning);
      words.reserve(static_cast<std::size_t>(read.input.n) + 3);
      words.push_back(0);
      words.push_back(settings.exact);
      for (std::int32_t i = 1; i <= read.input.n; ++i)
        words.push_back(static_cast<std::uint32_t>(read.input.A[static_cast<std::size_t>(i)]));
    }
  }
  broadcast(words);
  if (words[0] != 0) return false;
  input.n = static_cast<std::int32_t>(words.size() - 2);
  input.exact = words[1] != 0;
  input.A.assign(1, 0);
  for (std::size_t i = 2; i < words.size(); ++i)
    input.A.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(words[i])));
  return true;
}

// The stored values every rank's table holds: rank 0's plan for its own threads, so that every
// rank, whatever its threads, cuts the same runs and ranges.
void fix_stored_levels(const World& world, Settings& settings, const Input& input) {
  std::vector<std::uint64_t> words{settings.stored_levels};
  if (world.rank == 0 && settings.stored_levels == ~std::uint64_t{0} &&
      input.n < kMostWalkedValues) {
    Tuning tuning;
    tuning.threads = settings.threads > 0 ? static_cast<int>(settings.threads) : usable_cpus();
    words[0] = static_cast<std::uint64_t>(plan(input.n, tuning, false).stored_levels);
  }
  broadcast(words);
  settings.stored_levels = words[0];
}

int run_rank(const World& world, int argc, char** argv) {
  Settings settings = read_command_line(world, argc, argv);
  if (settings.stop != 0) return agree(static_cast<int>(settings.status));
  Input input;
  if (!read_values(world, settings, input)) return agree(1);
  fix_stored_levels(world, settings, input);
  ProgressSettings shown;
  shown.terminal = isatty(2) != 0 && (isatty(1) == 0 || output_path != nullptr);
  if (shown.terminal) shown.width = terminal_width(2);
  Progress meter(std::cerr, shown);
  Job job(world, input, settings, meter);
  int status = job.run();
  // A file's last bytes may fail only as it is closed (a full disk over NFS).
  if (world.rank == 0 && output_fd != 1 && ::close(output_fd) != 0 && status == 0) {
    std::fprintf(stderr, "%s: write error: %s\n", kName, std::strerror(errno));
    status = 1;
  }
  if (settings.traffic != 0)
    std::fprintf(stderr, "%s: rank %d sent %llu bytes, received %llu bytes\n", kName, world.rank,
                 static_cast<unsigned long long>(traffic.sent),
                 static_cast<unsigned long long>(traffic.received));
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;
  // MPI is called on the main thread alone; the engine's threads never call it.
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  World world;
  MPI_Comm_rank(MPI_COMM_WORLD, &world.rank);
  MPI_Comm_size(MPI_COMM_WORLD, &world.size);
  const int status = run_rank(world, argc, argv);
  MPI_Finalize();
  return status;
}
