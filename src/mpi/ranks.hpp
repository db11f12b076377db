// The ranks of an MPI job as subset-sums-mpi uses them: words and text sent between them, and
// waits that leave the cores to the walk.
#pragma once

#include <mpi.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace subset_sums::mpi {

// What a message carries, as its tag.
enum Tag : int {
  kProgress = 1,  // a rank's work done so far: [done, items]
  kResult,        // a rank's share: [status, its words...]
  kMessage,       // after a result of status 1: what went wrong, as text
  kText,          // a slice of a job of the histogram's text
};

// A rank's place in the job. Every MPI call is made on the thread that called MPI_Init_thread:
// the engine's threads never see MPI.
struct World {
  int rank = 0;
  int size = 1;
};

// The bytes of payload this rank has sent and received (bench/mpi): a broadcast counts as rank 0
// sending its words to every other rank, each of them receiving them once.
struct Traffic {
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
};
inline Traffic traffic;  // the main thread's, as every MPI call is

// Returns once `done()` holds, testing it at once and then with growing pauses: a blocking MPI
// call spins on its core, which on one machine is a core taken from the ranks' walks.
template <class Done>
void wait_until(const Done& done) {
  for (int tries = 0; !done(); ++tries) {
    if (tries < 32) continue;
    std::this_thread::sleep_for(std::chrono::microseconds(tries < 256 ? 20 : 500));
  }
}

inline void await(MPI_Request& request) {
  wait_until([&] {
    int done = 0;
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    return done != 0;
  });
}

// Rank 0's `words` on every rank, resized to them.
inline void broadcast(std::vector<std::uint64_t>& words) {
  int rank = 0, ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  std::uint64_t size = words.size();
  MPI_Request request;
  MPI_Ibcast(&size, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD, &request);
  await(request);
  words.resize(static_cast<std::size_t>(size));
  const std::uint64_t bytes = 8 * (size + 1);
  if (rank == 0) {
    traffic.sent += bytes * static_cast<std::uint64_t>(ranks - 1);
  } else {
    traffic.received += bytes;
  }
  if (size == 0) return;
  MPI_Ibcast(words.data(), static_cast<int>(size), MPI_UINT64_T, 0, MPI_COMM_WORLD, &request);
  await(request);
}

// Rank 0's status on every rank.
inline int agree(int status) {
  std::vector<std::uint64_t> word{static_cast<std::uint64_t>(status)};
  broadcast(word);
  return static_cast<int>(word[0]);
}

// Sends `count` elements to rank 0 and returns once it has begun to take them: a rank runs no
// further ahead of rank 0 than its own buffers.
inline void send_to_root(const void* data, std::size_t count, MPI_Datatype type, Tag tag) {
  int size = 1;
  MPI_Type_size(type, &size);
  traffic.sent += count * static_cast<std::uint64_t>(size);
  MPI_Request request;
  MPI_Issend(data, static_cast<int>(count), type, 0, tag, MPI_COMM_WORLD, &request);
  await(request);
}

// Waits for a message of `tag` (any, with MPI_ANY_TAG) from `source` (or any) and returns what
// it is; `pending` false where none has come yet and `wait` is false.
inline bool probe(int source, int tag, MPI_Status& status, bool wait) {
  int pending = 0;
  if (!wait) {
    MPI_Iprobe(source, tag, MPI_COMM_WORLD, &pending, &status);
    return pending != 0;
  }
  wait_until([&] {
    MPI_Iprobe(source, tag, MPI_COMM_WORLD, &pending, &status);
    return pending != 0;
  });
  return true;
}

// Takes the message `status` describes, words or text.
inline std::vector<std::uint64_t> receive_words(const MPI_Status& status) {
  int count = 0;
  MPI_Get_count(&status, MPI_UINT64_T, &count);
  std::vector<std::uint64_t> words(static_cast<std::size_t>(count));
  traffic.received += 8 * static_cast<std::uint64_t>(count);
  MPI_Recv(words.data(), count, MPI_UINT64_T, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
           MPI_STATUS_IGNORE);
  return words;
}
inline std::string receive_text(const MPI_Status& status) {
  int count = 0;
  MPI_Get_count(&status, MPI_CHAR, &count);
  std::string text(static_cast<std::size_t>(count), '\0');
  traffic.received += static_cast<std::uint64_t>(count);
  MPI_Recv(text.data(), count, MPI_CHAR, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
           MPI_STATUS_IGNORE);
  return text;
}

// The first of `items` consecutive items (ranges, runs) that rank `rank` of `ranks` takes:
// rank r takes [share_start(r), share_start(r + 1)).
inline std::size_t share_start(std::size_t items, int rank, int ranks) {
  return static_cast<std::size_t>(static_cast<std::uint64_t>(items) *
                                  static_cast<std::uint64_t>(rank) /
                                  static_cast<std::uint64_t>(ranks));
}

}  // namespace subset_sums::mpi
