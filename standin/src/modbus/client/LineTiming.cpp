#include "LineTiming.h"

#include "text/Numbers.h"

#include <algorithm>
#include <string_view>

namespace corvane_sim {

namespace {

using Nanoseconds = std::chrono::nanoseconds;

// "corvane-line 1 END DROP\n": the steady clock's nanoseconds when the last
// transaction ended, and until when a late answer is to be dropped (0: none).
constexpr std::string_view kRecordTag = "corvane-line 1 ";
constexpr std::size_t kRecordBytes = 64;

struct Record {
    LineClock::time_point end;
    LineClock::time_point dropUntil;
};

std::optional<LineClock::time_point> TimeIn(std::string_view text)
{
    const auto ns = ParseWhole<long long>(text);
    if (!ns) {
        return std::nullopt;
    }
    return LineClock::time_point(std::chrono::duration_cast<LineClock::duration>(Nanoseconds(*ns)));
}

long long NanosecondsOf(LineClock::time_point at)
{
    return std::chrono::duration_cast<Nanoseconds>(at.time_since_epoch()).count();
}

// Nothing for text we did not write, or times this boot cannot have seen.
std::optional<Record> ParseRecord(std::string_view text, LineClock::time_point now)
{
    if (text.substr(0, kRecordTag.size()) != kRecordTag || text.empty() || text.back() != '\n') {
        return std::nullopt;
    }
    text.remove_prefix(kRecordTag.size());
    text.remove_suffix(1);
    const auto space = text.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    const auto end = TimeIn(text.substr(0, space));
    const auto drop = TimeIn(text.substr(space + 1));
    if (!end || !drop || *end > now || *drop > *end + kLongestLateAnswer) {
        return std::nullopt;
    }
    return Record{*end, *drop};
}

}  // namespace

LineTiming::LineTiming(std::chrono::microseconds gap,
                       const std::optional<std::filesystem::path>& folder, const std::string& name)
    : gap_(gap), name_(name + ".line")
{
    if (folder && !name.empty()) {
        auto opened = std::make_unique<OpenFolder>(*folder, true);
        if (opened->GetStatus() == OpenFolder::Status::Ok) {
            folder_ = std::move(opened);
        }
    }
}

LineTiming::~LineTiming() = default;

LineTiming::Turn LineTiming::Begin(std::chrono::milliseconds patience)
{
    if (folder_ && !record_) {
        record_ = FileLock::Acquire(*folder_, name_, patience);
    }
    if (record_) {
        if (const auto kept = ParseRecord(record_->Read(kRecordBytes), LineClock::now())) {
            end_ = end_ ? std::max(*end_, kept->end) : kept->end;
            dropUntil_ = std::max(dropUntil_, kept->dropUntil);
        }
    }
    return Turn{end_ ? *end_ + gap_ : LineClock::time_point{}, dropUntil_};
}

void LineTiming::Ended(LineClock::time_point at)
{
    end_ = at;
    Keep();
}

void LineTiming::GaveUp(LineClock::time_point at, std::chrono::milliseconds lateAnswer)
{
    end_ = at;
    dropUntil_ = std::max(dropUntil_, at + lateAnswer);
    Keep();
}

void LineTiming::Keep()
{
    if (record_) {
        // A record that could not be written is no worse than none.
        record_->Write(std::string(kRecordTag) + std::to_string(NanosecondsOf(*end_)) + " " +
                       std::to_string(NanosecondsOf(dropUntil_)) + "\n");
        record_.reset();
    }
}

}  // namespace corvane_sim
