// BackgroundSync: fdatasync of a file on a helper thread, asked for now and then while a pass
// is still being written, so that the device takes the pass's first stretches while the next
// ones are made; the fsync that commits the pass then has little left to wait for. Some devices
// (a loop device above a file) write nothing to the medium until asked to flush.
//
// Promises: Request never blocks the caller: it starts a sync when none is running and drops
// the request otherwise (a later one covers it). Wait returns once no sync runs, with the first
// error a sync reported since the last Wait, so that no error is lost to the caller's own fsync
// (the kernel reports a write error to one fsync only). The file must stay open until Wait has
// returned. Where no thread can be started, requests are dropped.
// Needs: POSIX fdatasync, std::thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tarnel {

class BackgroundSync {
  public:
    BackgroundSync() = default;
    ~BackgroundSync();
    BackgroundSync(const BackgroundSync&) = delete;
    BackgroundSync& operator=(const BackgroundSync&) = delete;

    void Request(int fd);
    // errno of the first failed sync since the last Wait, 0 when none failed.
    int Wait();

  private:
    void Run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    bool started_ = false;
    bool stop_ = false;
    int pending_ = -1;  // the descriptor to sync next, -1: none
    bool running_ = false;
    int error_ = 0;
};

}  // namespace tarnel
