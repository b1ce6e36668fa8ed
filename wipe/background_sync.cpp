#include "wipe/background_sync.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tarnel {

BackgroundSync::~BackgroundSync() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void BackgroundSync::Request(int fd) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!started_) {
        started_ = true;
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            return;
        }
    }
    if (!thread_.joinable() || running_ || pending_ >= 0) {
        return;
    }
    pending_ = fd;
    lock.unlock();
    changed_.notify_all();
}

int BackgroundSync::Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !running_ && pending_ < 0; });
    const int error = error_;
    error_ = 0;
    return error;
}

void BackgroundSync::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || pending_ >= 0; });
        if (pending_ < 0) {
            return;
        }
        const int fd = pending_;
        pending_ = -1;
        running_ = true;
        lock.unlock();
        int result = 0;
        while (::fdatasync(fd) != 0) {
            if (errno != EINTR) {
                result = errno;
                break;
            }
        }
        lock.lock();
        running_ = false;
        if (result != 0 && error_ == 0) {
            error_ = result;
        }
        changed_.notify_all();
    }
}

}  // namespace tarnel
