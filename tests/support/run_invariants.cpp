/*
 * Judges a finished run in two steps. The RecordOf functions turn either platform's own
 * bookkeeping into one RunRecord, and BrokenRunInvariants looks at that record alone, so both
 * platforms are held to the same rules. A TestPlatform may serve several runs, so RunStartOf notes
 * the sizes of its lists beforehand and From cuts off the older entries. Events are matched by
 * their text, which ties the checks to the exact words the platforms write.
 */
#include "run_invariants.h"

#include "errors/failure_ids.h"
#include "memory_platform.h"
#include "messages/setup_messages.h"
#include "test_memory.h"
#include "test_platform.h"

#include <filesystem>
#include <sstream>

namespace setup::test {

namespace {

// Styles are compared whole, so a box with one further flag counts as neither a prompt nor an
// error box.
constexpr unsigned kPromptStyle = kMbYesNo | kMbIconQuestion;
constexpr unsigned kErrorBoxStyle = kMbOk | kMbIconError;

// With five entries and a start of 3 this gives the last two; a start at or past the end gives an
// empty list, never an iterator out of range.
template <typename List> List From(const List& list, std::size_t start) {
  return start < list.size() ? List(list.begin() + static_cast<std::ptrdiff_t>(start), list.end())
                             : List();
}

std::string OpenedAndClosed(const std::string& path, int opened, int closed) {
  return path + ": opened " + std::to_string(opened) + " times, closed " + std::to_string(closed) +
         " times";
}

// The memory counts and the messages, which are the process's, not the platform's.
void RecordMemory(RunRecord& run) {
  run.liveZlibBlocks = LiveBlocks(MemoryKind::Zlib);
  run.liveHeapBlocks = LiveBlocks(MemoryKind::Heap);
  run.messagesLoaded = MessagesLoaded();
}

// Looks for the event, not the file, so a file deleted and then made again still counts as
// deleted.
bool Deleted(const RunRecord& run, const std::string& path) {
  for (const std::string& event : run.events)
    if (event == "delete " + path)
      return true;
  return false;
}

std::size_t EventsStarting(const RunRecord& run, const std::string& prefix) {
  std::size_t count = 0;
  // Searching backwards from position 0 can match only at the very start, so a box or log text
  // that merely contains the prefix is not counted.
  for (const std::string& event : run.events)
    count += event.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

} // namespace

RunStart RunStartOf(const TestPlatform& platform) {
  return {platform.boxes.size(), platform.loggedErrors.size(), platform.events.size(),
          platform.errorLines.size()};
}

RunRecord RecordOf(const TestPlatform& platform, int exitCode, const RunStart& start) {
  RunRecord run;
  run.exitCode = exitCode;
  run.packagePath = platform.moduleFileName;
  run.filesOpen = platform.openFiles();
  for (const std::string& path : platform.OpenedPaths()) {
    int opened = platform.OpenedCount(path), closed = platform.CloseCount(path);
    if (opened != closed)
      run.closedOtherThanOnce.push_back(OpenedAndClosed(path, opened, closed));
  }
  RecordMemory(run);
  // The disk is asked, not the events, so whatever is still there counts, even from an earlier run
  // on this platform.
  for (const std::string& temp : platform.tempFilesMade)
    if (std::filesystem::exists(temp))
      run.leftBehind.push_back(temp);
  for (const std::string& folder : platform.foldersMade)
    if (std::filesystem::exists(folder))
      run.leftBehind.push_back(folder);
  run.boxesVisible = platform.boxesVisible;
  for (const ShownBox& box : From(platform.boxes, start.boxes))
    run.boxes.push_back({box.text, box.style, box.answer != 0});
  for (const LoggedError& entry : From(platform.loggedErrors, start.logged))
    run.logged.push_back({entry.text, RecordedOnly(entry.id)});
  run.events = From(platform.events, start.events);
  // Reads run.events, so the line above must come first; a deletion in an earlier run is not seen.
  run.packageGone = Deleted(run, run.packagePath);
  // Only a line written in this run makes the platform's count belong to it. With 10 events at the
  // start and 14 before the last line, 4 is recorded; without this test an older, smaller count
  // could wrap around below zero.
  if (platform.errorLines.size() > start.errorLines) {
    run.errorLines = platform.errorLines.size() - start.errorLines;
    run.eventsBeforeLastLine = platform.eventsBeforeLastLine - start.events;
  }
  return run;
}

RunRecord RecordOf(const MemoryPlatform& platform, int exitCode) {
  RunRecord run;
  run.exitCode = exitCode;
  run.packagePath = MemoryPlatform::kModulePath;
  run.filesOpen = platform.openFiles;
  for (const auto& [path, opened] : platform.opened) {
    auto found = platform.closed.find(path);
    int closed = found == platform.closed.end() ? 0 : found->second;
    if (opened != closed)
      run.closedOtherThanOnce.push_back(OpenedAndClosed(path, opened, closed));
  }
  RecordMemory(run);
  for (const auto& [path, bytes] : platform.Files())
    if (path != run.packagePath)
      run.leftBehind.push_back(path);
  for (const std::string& folder : platform.Folders())
    run.leftBehind.push_back(folder);
  // Styles are kept in a list of their own, so the n-th box event takes the n-th style. The text
  // begins behind the four characters of "box ", and `shown` keeps its default of true.
  std::size_t box = 0;
  for (const std::string& event : platform.events)
    if (event.rfind("box ", 0) == 0 && box < platform.boxStyles.size())
      run.boxes.push_back({event.substr(4), platform.boxStyles[box++]});
  for (const auto& [id, text] : platform.logged)
    run.logged.push_back({text, RecordedOnly(id)});
  run.events = platform.events;
  // A module deleted and made again is back in Files(), so the events are asked as well.
  run.packageGone = platform.Files().count(run.packagePath) == 0 || Deleted(run, run.packagePath);
  run.errorLines = static_cast<std::size_t>(platform.errorLines);
  run.eventsBeforeLastLine = platform.eventsBeforeLastLine;
  run.elevationPossible = false;
  run.exitCodeWithoutError = 0;
  return run;
}

// Collects every broken rule before reporting, so one mistake may give several lines: a second
// prompt breaks both the rule on order and the one on number.
std::string BrokenRunInvariants(const RunRecord& run) {
  std::vector<std::string> broken;
  auto add = [&broken](std::string line) { broken.push_back(std::move(line)); };

  // Files, readers and buffers.
  if (run.filesOpen != 0)
    add(std::to_string(run.filesOpen) + " file(s) left open");
  for (const std::string& file : run.closedOtherThanOnce)
    add("a file closed other than once: " + file);
  if (run.liveZlibBlocks != 0)
    add("zlib's state left unended (" + std::to_string(run.liveZlibBlocks) + " blocks live)");
  int kept = run.messagesLoaded ? 1 : 0; // the loaded messages' one block
  if (run.liveHeapBlocks != kept)
    add("a buffer leaked: " + std::to_string(run.liveHeapBlocks) + " heap blocks live, " +
        std::to_string(kept) + " expected");

  // What the run made, and the package it ran from.
  for (const std::string& path : run.leftBehind)
    add(path + " was left behind");
  if (run.packageGone)
    add("the package " + run.packagePath + " was deleted");

  // Boxes: at most the prompt, first, then one error box.
  int prompts = 0, errorBoxes = 0;
  const RunBox* errorBox = nullptr;
  for (std::size_t i = 0; i < run.boxes.size(); ++i) {
    const RunBox& box = run.boxes[i];
    if (box.style == kPromptStyle) {
      ++prompts;
      if (i != 0)
        add("a prompt after another box: " + box.text);
    } else if (box.style == kErrorBoxStyle) {
      ++errorBoxes;
      errorBox = &box;
    } else {
      add("a box of style " + std::to_string(box.style) + ": " + box.text);
    }
  }
  if (prompts > 1)
    add(std::to_string(prompts) + " prompts");
  if (errorBoxes > 1)
    add(std::to_string(errorBoxes) + " error boxes");
  if (!run.boxesVisible && !run.boxes.empty())
    add("a box where nobody sees one: " + run.boxes.front().text);

  // The event log: an error box that could not be shown, or what no box shows.
  for (const RunLogEntry& entry : run.logged) {
    // Where boxes can be seen, any other entry needs an error box that failed to show and carries
    // the same text.
    if (entry.recordedOnly || !run.boxesVisible)
      continue;
    if (errorBox == nullptr || errorBox->shown || errorBox->text != entry.text)
      add("logged though no error box failed to show: " + entry.text);
  }
  if (run.boxesVisible && errorBox != nullptr && !errorBox->shown && run.logged.empty())
    add("an error box that could not be shown, and no entry in the log: " + errorBox->text);

  // One report at most, the run's last act, its line behind it; exit code 1 after it.
  std::size_t reports = run.logged.size() + (errorBox != nullptr && errorBox->shown ? 1 : 0);
  // An error box that failed to show counts through its log entry alone, so that pair is one
  // report, while a shown box and an entry make two.
  if (reports > 1)
    add(std::to_string(reports) + " errors reported");
  if (reports > 0) {
    // errorBox cannot be null here: with nothing logged, only a shown error box brings reports
    // above 0.
    std::string last =
        !run.logged.empty() ? "log " + run.logged.back().text : "box " + errorBox->text;
    if (run.events.empty() || run.events.back() != last)
      add("something after the error was reported (" + last +
          "): last came: " + (run.events.empty() ? "nothing" : run.events.back()));
    if (run.errorLines != 1)
      add(std::to_string(run.errorLines) + " lines on standard error for one error");
    else if (run.eventsBeforeLastLine != run.events.size())
      add("the line on standard error before the box or the entry");
    if (run.exitCode != 1)
      add("exit code " + std::to_string(run.exitCode) + " after an error was reported");
  } else {
    if (run.errorLines != 0)
      add(std::to_string(run.errorLines) + " lines on standard error with no error reported");
    // While the expected code is unset, as RecordOf leaves it for a TestPlatform, any exit code
    // passes here.
    if (run.exitCodeWithoutError && run.exitCode != *run.exitCodeWithoutError)
      add("exit code " + std::to_string(run.exitCode) + " with no error reported, " +
          std::to_string(*run.exitCodeWithoutError) + " expected");
  }

  // Starts: the engine once, and the loader's own elevated copy once.
  std::size_t starts = EventsStarting(run, "start "), elevated = EventsStarting(run, "elevated ");
  if (starts > 1)
    add(std::to_string(starts) + " starts of an engine");
  if (elevated > 1)
    add(std::to_string(elevated) + " elevated starts");
  // On a memory platform elevation is never possible, so there even a single such start breaks a
  // rule.
  if (elevated > 0 && !run.elevationPossible)
    add("an elevated start, though no engine could ask for the rights");

  // Callers take an empty string as success, so the boxes and events are added only behind a
  // broken rule.
  if (broken.empty())
    return {};
  std::ostringstream report;
  for (const std::string& line : broken)
    report << line << "\n";
  report << "exit code " << run.exitCode << "; the run's boxes:";
  for (const RunBox& box : run.boxes)
    report << "\n  [style " << box.style << (box.shown ? "" : ", not shown") << "] " << box.text;
  report << "\nits events:";
  for (const std::string& event : run.events)
    report << "\n  " << event;
  report << "\n";
  return report.str();
}

} // namespace setup::test
