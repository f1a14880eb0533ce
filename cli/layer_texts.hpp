// The texts that the layers below the command give it for a person (a
// refusal, why a loan was skipped, what a row holds wrong) in the reader's
// language. The layers write English and know nothing of languages; the
// command knows their texts by their English patterns (layer_texts.cpp) and
// gives each the catalog's translation, the values it holds kept as they
// are. A text of no known pattern (the database engine's own, say) stays as
// it is. Stored rows keep the English text: only what is shown is translated.
#pragma once

#include <string>
#include <string_view>

namespace duvak::cli {

// `english` in the chosen language; `english` itself in English.
std::string in_reader_language(std::string_view english);

}  // namespace duvak::cli
