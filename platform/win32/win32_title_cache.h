#pragma once

// The titles of the top-level windows as last read. Reading a title is a
// call into another process's window (under Wine, a server round trip), so
// a walk reads only a few: each window the first time it is seen, and a
// handful of the others in turn, the longest unread first. A retitled window
// shows within a few walks; the desktop's order comes fresh from each walk.
// No Windows header: the host's unit tests drive it.

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace norvex::win32 {

inline constexpr std::size_t kTitleRereadsPerWalk = 4;

class TitleCache {
 public:
  struct Entry {
    std::uint64_t window = 0;
    std::uint32_t processId = 0;
    std::string title;
    std::uint64_t readAt = 0;  // the walk that last read the title
    std::uint64_t seenAt = 0;  // the walk that last listed the window
  };

  // windows: this walk's list, in the desktop's order. readProcessId(window)
  // and readTitle(window, processId) are called only for what must be read.
  template <typename ReadProcessId, typename ReadTitle>
  const std::vector<const Entry*>& refresh(const std::vector<std::uint64_t>& windows,
                                           ReadProcessId readProcessId, ReadTitle readTitle) {
    ++walk_;
    ordered_.clear();
    std::vector<Entry*> known;
    for (const std::uint64_t window : windows) {
      auto [it, added] = entries_.try_emplace(window);
      Entry& entry = it->second;
      if (entry.seenAt == walk_) continue;  // listed twice
      entry.seenAt = walk_;
      if (added) {
        entry.window = window;
        entry.processId = readProcessId(window);
        entry.title = readTitle(window, entry.processId);
        entry.readAt = walk_;
      } else {
        known.push_back(&entry);
      }
      ordered_.push_back(&entry);
    }
    const std::size_t rereads = std::min(kTitleRereadsPerWalk, known.size());
    std::partial_sort(known.begin(), known.begin() + rereads, known.end(),
                      [](const Entry* a, const Entry* b) { return a->readAt < b->readAt; });
    for (std::size_t i = 0; i < rereads; ++i) {
      known[i]->title = readTitle(known[i]->window, known[i]->processId);
      known[i]->readAt = walk_;
    }
    forgetGoneWindows();
    return ordered_;
  }

 private:
  // Node-based: the kept entries stay where ordered_ points.
  void forgetGoneWindows() {
    std::erase_if(entries_, [this](const auto& item) { return item.second.seenAt != walk_; });
  }

  std::uint64_t walk_ = 0;
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::vector<const Entry*> ordered_;
};

}  // namespace norvex::win32
