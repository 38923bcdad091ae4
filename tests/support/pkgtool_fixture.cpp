/*
 * Runs a program through the shell and gathers what it left in files: its output, its error text
 * and its peak memory. A test composes a command line with BuildCommand, which becomes a plain
 * list of arguments, and RunTool joins that list into one shell command. Runs in the same folder
 * share the same three file names, so each result is read back before the next run can overwrite
 * it.
 */
#include "pkgtool_fixture.h"

#include "pe_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

namespace setup::test {

std::string PkgtoolPath() {
  return PKGTOOL_PATH;
}

// Without a line break find gives npos, and npos + 1 wraps to 0, so the result is empty rather
// than the whole text.
std::string FirstLine(const std::string& out) {
  return out.substr(0, out.find('\n') + 1);
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ToolRun RunTool(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                const std::string& program, const std::string& redirect) {
  auto out = folder / "out.txt";
  auto err = folder / "err.txt";
  auto peak = folder / "peak.txt";
  // With a redirect nothing writes this file, and an earlier run's output would be read as this
  // run's.
  std::filesystem::remove(out);
  // GNU time measures the processes it starts itself; a process forked from this one would
  // count this one's memory as its own.
  std::string command =
      "/usr/bin/time -q -f %M -o '" + peak.string() + "' timeout -k 5 60 '" + program + "'";
  for (const std::string& a : arguments)
    command += " '" + a + "'";
  command +=
      (redirect.empty() ? " >'" + out.string() + "'" : redirect) + " 2>'" + err.string() + "'";
  int status = std::system(command.c_str());
  // Stays 0 when no figure can be read. The -q above matters here: without it, time writes a line
  // about a failing exit status ahead of the number.
  long peakKiB = 0;
  std::ifstream(peak) >> peakKiB;
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err), peakKiB};
}

BuildCommand& BuildCommand::Set(const std::string& option, const std::string& value) {
  auto found = std::find_if(options_.begin(), options_.end(),
                            [&](const auto& set) { return set.first == option; });
  if (found == options_.end())
    options_.emplace_back(option, value);
  else
    found->second = value;
  return *this;
}

BuildCommand& BuildCommand::Without(const std::string& option) {
  std::erase_if(options_, [&](const auto& set) { return set.first == option; });
  return *this;
}

// Every argument is tried as an option name, values included. With({"--app-name", "Other"}) drops
// the pair set earlier and appends both words behind the remaining options, even behind -o.
BuildCommand& BuildCommand::With(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments)
    Without(argument);
  rest_.insert(rest_.end(), arguments.begin(), arguments.end());
  return *this;
}

std::vector<std::string> BuildCommand::Arguments() const {
  std::vector<std::string> arguments = {"build"};
  // The output last among the options, where a packager writes it.
  for (bool output : {false, true})
    for (const auto& [option, value] : options_)
      if ((option == "-o") == output)
        arguments.insert(arguments.end(), {option, value});
  arguments.insert(arguments.end(), rest_.begin(), rest_.end());
  return arguments;
}

void PkgtoolFolderTest::SetUp() {
  stub = folder.Write("loader.exe", MakePeImage(SampleStubLayout()));
  engine = folder.Write("engine.exe", SampleEngineImage(20000));
}

BuildCommand PkgtoolFolderTest::BuildArgs() const {
  return BuildCommand().Stub(stub).Engine(engine).AppName("My App").Output(package);
}

// The exit code is not looked at: a run that fails without printing JSON shows up as the parser's
// exception.
nlohmann::json PkgtoolFolderTest::InspectJson(const std::vector<std::string>& extra) {
  std::vector<std::string> arguments = {"inspect", package.string(), "--json"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return nlohmann::json::parse(Tool(arguments).out);
}

pe::Bytes PkgtoolFolderTest::ReadBytes(const std::filesystem::path& path) {
  std::string text = ReadText(path);
  return {text.begin(), text.end()};
}

std::vector<std::string> PkgtoolFolderTest::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    if (std::string name = entry.path().filename().string();
        name != "out.txt" && name != "err.txt" && name != "peak.txt") // RunTool's own
      names.push_back(name);
  // The directory iterator gives no fixed order, so tests could not compare the list unsorted.
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace setup::test
