#include "encrypt/parallel_entries.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <utility>

#include "encrypt/plain_source.h"
#include "platform/file.h"

namespace tarnel {

namespace {

// What an event costs beside its data, and what the entry being written may always queue.
constexpr std::size_t kEventCost = 64;
constexpr std::size_t kHeadReserve = std::size_t{4} << 20;

}  // namespace

struct ParallelEntries::Event {
    enum class Kind { kBegin, kRead, kData, kEnd, kDone, kFailed, kNotRegular };
    Kind kind = Kind::kDone;
    SourceFacts facts;
    std::uint8_t method = 0;
    std::uint64_t plainDone = 0;
    std::size_t count = 0;  // kRead: the block's size; kData: the bytes in data
    std::unique_ptr<std::uint8_t[]> data;
    PassResult result;
    bool completed = false;
    std::exception_ptr error;

    std::size_t Cost() const { return kEventCost + (kind == Kind::kData ? count : 0); }
};

struct ParallelEntries::Queue {
    std::deque<Event> events;
    std::size_t bytes = 0;
};

// Records the calls of one entry's payload into its queue.
class ParallelEntries::Recorder final : public PayloadSink {
  public:
    Recorder(ParallelEntries& owner, std::size_t k) : owner_(owner), k_(k) {}

    bool BeginPass(const SourceFacts& facts, std::uint8_t method) override {
        Event event;
        event.kind = Event::Kind::kBegin;
        event.facts = facts;
        event.method = method;
        return owner_.Push(k_, std::move(event));
    }
    bool SourceRead(std::uint64_t plainDone, std::size_t blockSize) override {
        Event event;
        event.kind = Event::Kind::kRead;
        event.plainDone = plainDone;
        event.count = blockSize;
        return owner_.Push(k_, std::move(event));
    }
    bool Payload(const std::uint8_t* data, std::size_t count) override {
        Event event;
        event.kind = Event::Kind::kData;
        event.count = count;
        event.data = std::make_unique<std::uint8_t[]>(count);
        std::memcpy(event.data.get(), data, count);
        return owner_.Push(k_, std::move(event));
    }
    void EndPass(const PassResult& result) override {
        Event event;
        event.kind = Event::Kind::kEnd;
        event.result = result;
        owner_.Push(k_, std::move(event));
    }

  private:
    ParallelEntries& owner_;
    const std::size_t k_;
};

ParallelEntries::ParallelEntries(const std::vector<std::string>& paths, bool compress,
                                 unsigned workers, std::size_t bytesInFlight)
    : paths_(paths), compress_(compress), bytesInFlight_(bytesInFlight) {
    queues_.reserve(paths_.size());
    for (std::size_t k = 0; k < paths_.size(); ++k) {
        queues_.push_back(std::make_unique<Queue>());
    }
    try {
        for (unsigned i = 0; i < workers; ++i) {
            workers_.emplace_back([this] { Work(); });
        }
    } catch (...) {
        Stop();
        for (std::thread& worker : workers_) {
            worker.join();
        }
        throw;
    }
}

ParallelEntries::~ParallelEntries() {
    Stop();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

void ParallelEntries::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    roomFreed_.notify_all();
    eventReady_.notify_all();
}

void ParallelEntries::Work() {
    std::unique_ptr<EntryPayload> payload;
    for (;;) {
        std::size_t k = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopped_ || nextEntry_ >= paths_.size()) {
                return;
            }
            k = nextEntry_++;
        }
        Event last;
        FileStat st;
        if (TryStatPath(paths_[k].c_str(), st, true) == 0 && !st.isRegular()) {
            last.kind = Event::Kind::kNotRegular;
            Push(k, std::move(last));
            continue;
        }
        try {
            if (!payload) {
                payload = std::make_unique<EntryPayload>(compress_);
            }
            Recorder recorder(*this, k);
            last.completed = payload->RunFile(paths_[k], recorder);
            last.kind = Event::Kind::kDone;
        } catch (...) {
            last.kind = Event::Kind::kFailed;
            last.error = std::current_exception();
        }
        Push(k, std::move(last));
    }
}

bool ParallelEntries::Push(std::size_t k, Event&& event) {
    const std::size_t cost = event.Cost();
    // Only the bulk waits for room; the calls that open and close a pass are tiny.
    const bool bulk = event.kind == Event::Kind::kData || event.kind == Event::Kind::kRead;
    std::unique_lock<std::mutex> lock(mutex_);
    Queue& queue = *queues_[k];
    roomFreed_.wait(lock, [&] {
        return stopped_ || !bulk ||
               (k == head_ ? queue.bytes < kHeadReserve : queuedBytes_ + cost <= bytesInFlight_);
    });
    if (stopped_) {
        return false;
    }
    queue.events.push_back(std::move(event));
    queue.bytes += cost;
    queuedBytes_ += cost;
    peakQueuedBytes_ = std::max(peakQueuedBytes_, queuedBytes_);
    const bool forWriter = k == head_;
    lock.unlock();
    if (forWriter) {
        eventReady_.notify_one();
    }
    return true;
}

std::size_t ParallelEntries::PeakQueuedBytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return peakQueuedBytes_;
}

std::size_t ParallelEntries::HeadReserve() {
    return kHeadReserve;
}

bool ParallelEntries::Replay(std::size_t k, PayloadSink& sink) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        head_ = k;
    }
    roomFreed_.notify_all();
    for (;;) {
        Event event;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            Queue& queue = *queues_[k];
            eventReady_.wait(lock, [&] { return !queue.events.empty(); });
            event = std::move(queue.events.front());
            queue.events.pop_front();
            queue.bytes -= event.Cost();
            queuedBytes_ -= event.Cost();
        }
        roomFreed_.notify_all();
        bool goOn = true;
        switch (event.kind) {
            case Event::Kind::kBegin:
                goOn = sink.BeginPass(event.facts, event.method);
                break;
            case Event::Kind::kRead:
                goOn = sink.SourceRead(event.plainDone, event.count);
                break;
            case Event::Kind::kData:
                goOn = sink.Payload(event.data.get(), event.count);
                break;
            case Event::Kind::kEnd:
                sink.EndPass(event.result);
                break;
            case Event::Kind::kDone: {
                std::lock_guard<std::mutex> lock(mutex_);
                queues_[k].reset();
                return event.completed;
            }
            case Event::Kind::kFailed:
                Stop();
                std::rethrow_exception(event.error);
            case Event::Kind::kNotRegular: {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    queues_[k].reset();
                }
                if (!ownPayload_) {
                    ownPayload_ = std::make_unique<EntryPayload>(compress_);
                }
                const bool completed = ownPayload_->RunFile(paths_[k], sink);
                if (!completed) {
                    Stop();
                }
                return completed;
            }
        }
        if (!goOn) {
            Stop();
            return false;
        }
    }
}

}  // namespace tarnel
