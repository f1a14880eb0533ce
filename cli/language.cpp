// The language of the command's texts and its message catalog. English is
// the texts as written and never looks anything up. For Spanish the catalog
// is bound from beside the executable and gettext is told the language
// through LANGUAGE, with the messages locale C.UTF-8 (built into the C
// library): glibc ignores LANGUAGE only under the plain C locale, so the
// catalog is read whether or not a Spanish locale is generated, and nothing
// else of the locale changes (numbers are formatted by the command itself).
#include "cli/language.hpp"

#include <libintl.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <CLI/CLI.hpp>

#include "explain/words.hpp"

#ifndef DUVAK_CATALOG_FROM_EXECUTABLE
#define DUVAK_CATALOG_FROM_EXECUTABLE "../share/locale"
#endif

namespace duvak::cli {
namespace {

constexpr const char* kDomain = "duvak";

std::optional<Language>& given_language() {
  static std::optional<Language> given;
  return given;
}

// The language of the page a thread of the web console is making, over the
// command's own.
std::optional<Language>& thread_language() {
  thread_local std::optional<Language> language;
  return language;
}

// The value of a variable, empty when it is not set.
std::string_view variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

// The language part of a locale name: "es" of "es_CO.UTF-8@x", lower case.
std::string language_part(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c == '_' || c == '.' || c == '@' || c == '-') break;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

class CatalogWords final : public explain::Words {
 public:
  std::string text(const char* english) const override { return dgettext(kDomain, english); }
  std::string plural(const char* singular, const char* plural, unsigned long n) const override {
    return dngettext(kDomain, singular, plural, n);
  }
  std::string number(const std::string& plain) const override { return spanish_number(plain); }
};

// Whether a messages locale other than C is in force, under which gettext
// reads LANGUAGE.
bool messages_locale_set(const char* name) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): called once, before any thread
  const char* set = std::setlocale(LC_MESSAGES, name);
  return set != nullptr && std::string_view(set) != "C" && std::string_view(set) != "POSIX";
}

// Binds the catalog; false when no messages locale lets gettext read it
// (neither C.UTF-8 nor the environment's is there), and the texts stay English.
bool bind_spanish_catalog() {
  const std::string folder = catalog_folder();
  bindtextdomain(kDomain, folder.c_str());
  bind_textdomain_codeset(kDomain, "UTF-8");
  // The language the environment asks for stays the command's own: the
  // LANGUAGE set here is gettext's, for the catalog bound beside English.
  if (!given_language()) given_language() = language_from_environment();
  // NOLINTNEXTLINE(concurrency-mt-unsafe): called once, before any thread
  setenv("LANGUAGE", "es", 1);
  const bool set = messages_locale_set("C.UTF-8") || messages_locale_set("");
  // The libraries' own catalogs (libpq's, the C library's) then speak
  // Spanish too: their texts are converted to UTF-8, as the command writes,
  // not to the plain C locale's ASCII.
  // NOLINTNEXTLINE(concurrency-mt-unsafe): called once, before any thread
  if (set) std::setlocale(LC_CTYPE, "C.UTF-8");
  return set;
}

}  // namespace

Language language_named(std::string_view name) {
  return language_part(name) == "es" ? Language::kSpanish : Language::kEnglish;
}

Language language_from_environment() {
  std::string_view locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = variable(name);
    if (!locale.empty()) break;
  }
  if (locale == "C" || locale == "POSIX") return Language::kEnglish;
  std::string_view list = variable("LANGUAGE");
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    const std::string code = language_part(list.substr(0, colon));
    if (code == "es") return Language::kSpanish;
    if (code == "en") return Language::kEnglish;
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  if (!variable("LANGUAGE").empty()) return Language::kEnglish;
  return language_named(locale);
}

void add_language_option(CLI::App& command) {
  command
      .add_option_function<std::string>(
          "--lang",
          [](const std::string& code) {
            given_language() = code == "es" ? Language::kSpanish : Language::kEnglish;
          },
          tr("the language of the texts: es or en (default: as LANGUAGE, LC_ALL, LC_MESSAGES or "
             "LANG ask)"))
      ->check(CLI::IsMember({"es", "en"}));
}

void choose_language_from_arguments(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--") return;
    std::string_view value;
    if (word == "--lang" && i + 1 < argc) {
      value = argv[i + 1];
    } else if (word.rfind("--lang=", 0) == 0) {
      value = word.substr(7);
    } else {
      continue;
    }
    if (value == "es") given_language() = Language::kSpanish;
    if (value == "en") given_language() = Language::kEnglish;
  }
}

void choose_language(Language language) { given_language() = language; }

Language chosen_language() {
  if (thread_language()) return *thread_language();
  return given_language().value_or(language_from_environment());
}

LanguageOfThisThread::LanguageOfThisThread(Language language) : earlier_(thread_language()) {
  thread_language() = language;
}

LanguageOfThisThread::~LanguageOfThisThread() { thread_language() = earlier_; }

const explain::Words& reader_words() { return words_in(chosen_language()); }

const explain::Words& words_in(Language language) {
  if (language == Language::kEnglish) return explain::english_words();
  static const bool bound = bind_spanish_catalog();
  static const CatalogWords words;
  if (!bound) return explain::english_words();
  return words;
}

std::string tr(const char* english) { return reader_words().text(english); }

std::string trn(const char* singular, const char* plural, unsigned long n) {
  return reader_words().plural(singular, plural, n);
}

std::string trf(const char* english, std::initializer_list<std::string_view> values) {
  return explain::fill(tr(english), values);
}

std::string trf(const std::string& translated, std::initializer_list<std::string_view> values) {
  return explain::fill(translated, values);
}

std::string trc(const char* singular, const char* plural, unsigned long n) {
  return explain::fill(trn(singular, plural, n), {reader_number(std::to_string(n))});
}

std::string reader_number(std::string_view plain) {
  return reader_words().number(std::string(plain));
}

std::string reader_time(std::string_view iso) {
  // YYYY-MM-DDTHH:MM:SSZ
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
  if (chosen_language() == Language::kEnglish || iso.size() != kShape.size()) {
    return std::string(iso);
  }
  for (std::size_t i = 0; i < iso.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(iso[i])) != 0;
    if (kShape[i] == 'd' ? !digit : iso[i] != kShape[i]) return std::string(iso);
  }
  return std::string(iso.substr(8, 2)) + "." + std::string(iso.substr(5, 2)) + "." +
         std::string(iso.substr(0, 4)) + " " + std::string(iso.substr(11, 8)) + " UTC";
}

std::string spanish_number(std::string_view plain) {
  std::size_t i = plain.empty() || plain[0] != '-' ? 0 : 1;
  const std::size_t digits_start = i;
  while (i < plain.size() && std::isdigit(static_cast<unsigned char>(plain[i])) != 0) ++i;
  const std::size_t digits_end = i;
  if (digits_end == digits_start) return std::string(plain);
  if (i < plain.size() && plain[i] == '.') {
    ++i;
    while (i < plain.size() && std::isdigit(static_cast<unsigned char>(plain[i])) != 0) ++i;
  }
  if (i != plain.size()) return std::string(plain);
  std::string out(plain.substr(0, digits_start));
  const std::string_view whole = plain.substr(digits_start, digits_end - digits_start);
  for (std::size_t k = 0; k < whole.size(); ++k) {
    if (k > 0 && (whole.size() - k) % 3 == 0) out += '.';
    out += whole[k];
  }
  if (digits_end < plain.size()) out += "," + std::string(plain.substr(digits_end + 1));
  return out;
}

std::string catalog_folder() {
  if (const std::string_view given = variable("DUVAK_LOCALEDIR"); !given.empty())
    return std::string(given);
  std::error_code failed;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) return DUVAK_CATALOG_FROM_EXECUTABLE;
  return (executable.parent_path() / DUVAK_CATALOG_FROM_EXECUTABLE).lexically_normal().string();
}

}  // namespace duvak::cli
