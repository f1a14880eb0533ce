// The language of the texts a person reads: English, the texts as written,
// or Spanish from the command's message catalog (po/es.po, compiled into
// duvak.mo). Machine formats (csv, json, stored rows, trace lines) never
// change with it.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "explain/words.hpp"

namespace CLI {
class App;
}  // namespace CLI

namespace duvak::cli {

enum class Language { kEnglish, kSpanish };

// The language a locale name or a language code asks for ("es_CO.UTF-8",
// "es", "en_US"): Spanish for es, English for anything else.
Language language_named(std::string_view name);

// The language the standard variables ask for. LANGUAGE (a list, as
// "fr:es") decides by its first entry that is es or en, unless messages are
// asked for untranslated (the first set of LC_ALL, LC_MESSAGES and LANG is C
// or POSIX); otherwise that first set variable decides. English when none is
// set, and for a language without a catalog. Whether the locale is
// generated does not matter.
Language language_from_environment();

// Adds --lang es|en to `command`: the language over the environment's.
void add_language_option(CLI::App& command);

// Takes the language from --lang on the command line before it is parsed, so
// that the texts made while the command line is defined (--help) are in it;
// a --lang with another value is left to the parser to refuse.
void choose_language_from_arguments(int argc, const char* const* argv);

// Chooses the language as --lang does (the manual page's maker).
void choose_language(Language language);

// The language chosen: the calling thread's own while a LanguageOfThisThread
// lasts, else --lang when it was given, or the environment's.
Language chosen_language();

// While it lasts, the texts the calling thread makes are in `language`
// (a page of the web console in its reader's language). The Spanish catalog
// must be bound first (words_in).
class LanguageOfThisThread {
 public:
  explicit LanguageOfThisThread(Language language);
  ~LanguageOfThisThread();
  LanguageOfThisThread(const LanguageOfThisThread&) = delete;
  LanguageOfThisThread& operator=(const LanguageOfThisThread&) = delete;

 private:
  std::optional<Language> earlier_;
};

// The words of a language. The first call for Spanish binds the catalog
// (before the command starts any thread).
const explain::Words& words_in(Language language);

// The accounts' words in the chosen language. The first call for Spanish
// binds the catalog (before the command starts any thread).
const explain::Words& reader_words();

// Marks a text for the catalog where a table keeps it apart from where it is
// translated (by tr, when it is used).
constexpr const char* N_(const char* english) { return english; }

// A text the command says to a person, in the chosen language: the catalog's
// translation of `english`, or `english` itself. Placeholders are numbered,
// {0}, {1}, … (explain::fill puts in the values).
std::string tr(const char* english);

// The form of the text for the count `n`, by the chosen language's plural
// rules.
std::string trn(const char* singular, const char* plural, unsigned long n);

// The pattern in the chosen language with its placeholders filled.
std::string trf(const char* english, std::initializer_list<std::string_view> values);
// A text already in the chosen language (trn's) with its placeholders filled.
std::string trf(const std::string& translated, std::initializer_list<std::string_view> values);

// A count and its noun, as "3 loans": the form for `n` of the pattern with
// {0} for the count, which is written as the reader writes numbers.
std::string trc(const char* singular, const char* plural, unsigned long n);

// An amount or count as the reader writes it: spanish_number in Spanish,
// `plain` itself in English.
std::string reader_number(std::string_view plain);

// A time the database keeps as "2027-01-03T10:40:34Z" as the reader writes
// it: in Spanish day first, as the trace writes dates ("03.01.2027
// 10:40:34 UTC"); any other text, and every text in English, as it is.
std::string reader_time(std::string_view iso);

// A number as Spanish writes it: "2620000.5" is "2.620.000,5", "-1234" is
// "-1.234"; a text that is not a plain number stays as it is.
std::string spanish_number(std::string_view plain);

// Where the catalogs are: DUVAK_LOCALEDIR when it is set, else the folder
// beside the executable where the build and cmake --install put them.
std::string catalog_folder();

}  // namespace duvak::cli
