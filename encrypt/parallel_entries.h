// The entries of a file list read and compressed on worker threads, handed to the writer in
// list order.
//
// Each worker takes the next entry of the list and runs EntryPayload over it into a queue of
// its own; Replay(k) hands entry k's calls, one by one and in their order, to the caller's sink
// on the caller's thread. So the writer sees exactly the calls a serial run would make, makes
// every host call itself and draws every random byte in the serial order: the archive is the
// same byte for byte.
//
// Promises:
// - Bytes queued ahead of the writer stay within bytesInFlight, plus a small reserve for the
//   entry being written, which therefore always moves: a huge entry further down the list
//   waits instead of holding the memory of the others.
// - Replay returns what EntryPayload::RunFile would have returned and throws what it threw, at
//   the same point of the sequence. A sink answering false stops every worker within one
//   block, and so does destruction, which joins them.
// - Workers read regular files only: a pipe or a device, whose open or read may wait for
//   another program, is read by Replay itself when its turn comes, so that a stop never waits
//   for it and nothing is taken from it early.
// Needs: Replay called for 0, 1, 2, ... in turn, from one thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "encrypt/entry_payload.h"
#include "platform/processors.h"

namespace tarnel {

class ParallelEntries {
  public:
    ParallelEntries(const std::vector<std::string>& paths, bool compress, unsigned workers,
                    std::size_t bytesInFlight);
    ~ParallelEntries();
    ParallelEntries(const ParallelEntries&) = delete;
    ParallelEntries& operator=(const ParallelEntries&) = delete;

    bool Replay(std::size_t k, PayloadSink& sink);
    // The most bytes queued at any moment so far (data and the bookkeeping of each call).
    std::size_t PeakQueuedBytes();
    // What the entry being written may queue beyond bytesInFlight.
    static std::size_t HeadReserve();

  private:
    struct Event;
    struct Queue;
    class Recorder;

    void Work();
    // Appends to entry k's queue, waiting for room; false once the run is stopped.
    bool Push(std::size_t k, Event&& event);
    void Stop();

    const std::vector<std::string>& paths_;
    const bool compress_;
    const std::size_t bytesInFlight_;

    std::mutex mutex_;
    std::condition_variable eventReady_;  // the writer waits for its entry's next call
    std::condition_variable roomFreed_;   // workers wait for room
    std::vector<std::unique_ptr<Queue>> queues_;
    std::size_t nextEntry_ = 0;  // the next entry a worker takes
    std::size_t head_ = 0;       // the entry being replayed
    std::size_t queuedBytes_ = 0;
    std::size_t peakQueuedBytes_ = 0;
    bool stopped_ = false;
    std::vector<std::thread> workers_;
    std::unique_ptr<EntryPayload> ownPayload_;  // for the entries Replay reads itself
};

}  // namespace tarnel
