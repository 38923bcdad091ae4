// pkgtool languages: the languages of the loader's texts that build --language takes, with the
// code page each is written in, as a table or as one JSON object; with a name, the one language
// build --language takes for it, found and refused as build finds and refuses it.
#include "commands.h"
#include "languages.h"
#include "messages_compilation.h"
#include "tool_error.h"

#include <iomanip>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

namespace setup::pkgtool {

namespace {

nlohmann::ordered_json LanguageJson(const Language& language) {
  return {{"name", language.name},
          {"tag", language.Tag()},
          {"tags", std::vector<std::string>(language.tags.begin(), language.tags.end())},
          {"codePage", language.codePage},
          {"languageId", language.id},
          {"description", language.description}};
}

void PrintLanguageRow(const Language& language) {
  std::string tags;
  for (std::string_view tag : language.tags)
    tags += (tags.empty() ? "" : ", ") + std::string(tag);
  std::cout << std::left << std::setw(13) << language.name << std::right << std::setw(5)
            << language.codePage << "  " << std::left << std::setw(24) << language.description
            << tags << "\n";
}

} // namespace

void AddLanguagesCommand(CLI::App& app, int& exitCode) {
  CLI::App* languages = app.add_subcommand(
      "languages", "list the languages of the loader's texts, for build --language, with the "
                   "code page each is written in");
  auto json = std::make_shared<bool>(false);
  auto name = std::make_shared<std::optional<std::string>>();
  languages
      ->add_option("NAME", *name,
                   "print only the language --language NAME takes (refused as build refuses it)")
      ->type_name("NAME");
  languages->add_flag("--json", *json, "print one JSON object");
  languages->footer(
      "--language takes the name, or any of the tags (BCP 47, and Windows' culture\n"
      "names), in any case; a tag with a region or script of its own, such as de-AT,\n"
      "takes the language of its first part.\n");
  languages->callback([json, name, &exitCode] {
    if (*name) {
      const Language& language = *ChooseTexts(*name, std::nullopt).language;
      if (*json)
        std::cout << LanguageJson(language).dump() << "\n";
      else
        PrintLanguageRow(language);
    } else if (*json) {
      nlohmann::ordered_json list = nlohmann::ordered_json::array();
      for (const Language& language : Languages())
        list.push_back(LanguageJson(language));
      std::cout
          << nlohmann::ordered_json{{"default", Languages()[0].name}, {"languages", list}}.dump()
          << "\n";
    } else {
      for (const Language& language : Languages())
        PrintLanguageRow(language);
    }
    exitCode = kOk;
  });
}

} // namespace setup::pkgtool
