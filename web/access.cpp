/*
 * Makes and checks the secrets that let people in: random hex tokens, yescrypt password hashes and
 * a table of sessions held in memory. fill_random feeds both the tokens and the password salts,
 * and same_secret compares passwords' hashes, the sign-in token and session secrets alike.
 * SignInToken and Sessions each guard their state with a mutex of their own. A failing random
 * source or a bad users file throws, while a wrong password, token or session secret is an
 * ordinary false or empty result.
 */
#include "web/access.hpp"

#include <crypt.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>

namespace duvak::web {
namespace {

// Counted from the sign-in; find does not push it back, so a session in steady use ends too.
constexpr auto kSessionLength = std::chrono::hours(8);

// getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop goes on
// from `done` until the buffer is full.
void fill_random(unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = getrandom(out + done, size - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::system_error(errno, std::generic_category(), "getrandom");
    done += static_cast<std::size_t>(got);
  }
}

bool name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// Whether `hash` is a whole yescrypt hash as crypt(3) writes it:
// "$y$PARAMS$SALT$HASH", each part in crypt's alphabet and the hash itself 43
// characters (256 bits). A hash cut short would never match, and its user
// could never sign in without being told why.
bool whole_yescrypt_hash(std::string_view hash) {
  const auto in_alphabet = [](std::string_view part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
      return c == '.' || c == '/' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
             (c >= 'a' && c <= 'z');
    });
  };
  // The caller must have checked the prefix: removing three characters from a shorter text is
  // undefined.
  hash.remove_prefix(3);  // "$y$"
  const std::size_t params_end = hash.find('$');
  const std::size_t salt_end = hash.rfind('$');
  // Equal positions mean a single '$', so a part is missing. An extra '$' lands in the salt part,
  // where the alphabet refuses it. With "j9T$abc$" and 43 characters, params_end is 3, salt_end 7
  // and the size 51, and 51 - 7 - 1 = 43.
  if (params_end == std::string_view::npos || salt_end == params_end) return false;
  return in_alphabet(hash.substr(0, params_end)) &&
         in_alphabet(hash.substr(params_end + 1, salt_end - params_end - 1)) &&
         in_alphabet(hash.substr(salt_end + 1)) && hash.size() - salt_end - 1 == 43;
}

User user_of_line(std::istringstream words, const std::string& where, const explain::Words& said) {
  const auto tr = [&](const char* english) { return said.text(english); };
  User user;
  std::string role, extra;
  words >> user.name >> role >> user.hash;
  // "ann viewer" leaves the hash empty and a fourth word fills `extra`, so a remark after the hash
  // is refused as well.
  if (user.hash.empty() || (words >> extra)) {
    throw BadUsersFile(where + ": " + tr("a line is NAME ROLE HASH"));
  }
  for (const char c : user.name) {
    if (!name_character(c)) {
      throw BadUsersFile(where + ": " + tr("a name holds letters, digits, '.', '_' and '-' only"));
    }
  }
  if (role == "viewer") {
    user.role = Role::kViewer;
  } else if (role == "operator") {
    user.role = Role::kOperator;
  } else {
    throw BadUsersFile(where + ": " +
                       explain::fill(tr("the role is viewer or operator, not {0}"), {role}));
  }
  // Must come before whole_yescrypt_hash, which drops these three characters unchecked.
  if (user.hash.rfind("$y$", 0) != 0) {
    throw BadUsersFile(where + ": " + tr("the password's hash is yescrypt's ($y$...)"));
  }
  if (!whole_yescrypt_hash(user.hash)) {
    throw BadUsersFile(where + ": " +
                       tr("the password's hash is cut short or damaged; make it again with "
                          "--hash-password"));
  }
  return user;
}

}  // namespace

std::string_view role_name(Role role) { return role == Role::kOperator ? "operator" : "viewer"; }

std::string random_token(std::size_t bytes) {
  std::string raw(bytes, '\0');
  fill_random(reinterpret_cast<unsigned char*>(raw.data()), raw.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (const char c : raw) {
    // Where char is signed, a byte such as 0xA7 would be negative and index outside kHex; as
    // unsigned it gives 'a' and then '7'.
    const auto byte = static_cast<unsigned char>(c);
    out += kHex[byte >> 4U];
    out += kHex[byte & 0xFU];
  }
  return out;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Differences gather by OR with no early exit: 'a' against 'c' leaves 2, which no later byte
    // can clear.
    differ |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  }
  return differ == 0;
}

// The whole file is taken or none of it: the first bad line throws. A file without users gives an
// empty list.
std::vector<User> read_users(const std::string& path, const explain::Words& said) {
  const auto tr = [&](const char* english) { return said.text(english); };
  std::ifstream file(path);
  if (!file)
    throw BadUsersFile(path + ": " + tr("cannot be read:") + " " +
                       std::error_code(errno, std::generic_category()).message());
  std::vector<User> users;
  std::set<std::string> names;
  std::string line;
  // Skipped lines are counted too, so the number in a message is the line's place in the file.
  for (int number = 1; std::getline(file, line); ++number) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    const std::string where = explain::fill(tr("{0}, line {1}"), {path, std::to_string(number)});
    User user = user_of_line(std::istringstream(line), where, said);
    // Names are compared exactly, so "Ann" and "ann" are two users.
    if (!names.insert(user.name).second) {
      throw BadUsersFile(where + ": " + explain::fill(tr("{0} again"), {user.name}));
    }
    users.push_back(std::move(user));
  }
  // getline stops the loop alike at the end of the file and on a read error; only bad() tells them
  // apart.
  if (file.bad())
    throw BadUsersFile(path + ": " + tr("cannot be read:") + " " +
                       std::error_code(errno, std::generic_category()).message());
  return users;
}

std::string hash_password(const std::string& password) {
  unsigned char salt[32];
  fill_random(salt, sizeof salt);
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // A count of 0 takes the library's default cost for yescrypt.
  if (crypt_gensalt_rn("$y$", 0, reinterpret_cast<const char*>(salt), sizeof salt, setting,
                       sizeof setting) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "crypt_gensalt_rn");
  }
  // crypt_r needs its work area zeroed before first use, which make_unique does; one per call lets
  // threads hash at the same time.
  const auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_r(password.c_str(), setting, data.get());
  if (hash == nullptr || hash[0] == '*') {
    throw std::system_error(errno, std::generic_category(), "crypt_r");
  }
  // `hash` points into `data`, so the text is copied into the returned string before that block is
  // freed.
  return hash;
}

bool password_matches(const std::string& password, const std::string& hash) {
  const auto data = std::make_unique<crypt_data>();
  // The stored hash serves as the setting: crypt_r takes the parameters and salt from it, so the
  // same password gives the same text.
  const char* made = crypt_r(password.c_str(), hash.c_str(), data.get());
  return made != nullptr && made[0] != '*' && same_secret(made, hash);
}

bool SignInToken::take(std::string_view given) {
  const std::lock_guard lock(mutex_);
  // Test and spending share one lock, so of two simultaneous calls with the right token only one
  // gets true. A wrong text does not spend it.
  if (spent_ || !same_secret(given, token_)) return false;
  spent_ = true;
  return true;
}

std::string Sessions::open(const std::string& user, Role role) {
  std::string secret = random_token();
  const std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  // Sessions that ended without being looked up again are cleared here, so they do not pile up.
  for (auto it = open_.begin(); it != open_.end();) {
    it = it->second.ends <= now ? open_.erase(it) : std::next(it);
  }
  open_[secret] = Open{Session{user, role, random_token()}, now + kSessionLength};
  return secret;
}

std::optional<Session> Sessions::find(std::string_view secret) {
  const std::lock_guard lock(mutex_);
  // A lookup by the map's order would take longer the more of the secret
  // matches; every session's secret is compared whole instead.
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (!same_secret(it->first, secret)) continue;
    // The end itself already counts as expired, as in open. The steady clock keeps changes of the
    // system time from moving it.
    if (it->second.ends <= std::chrono::steady_clock::now()) {
      open_.erase(it);
      return std::nullopt;
    }
    // The caller gets a copy, which stays valid after the lock is released and the session closed.
    return it->second.session;
  }
  return std::nullopt;
}

// An unknown or already closed secret changes nothing.
void Sessions::close(std::string_view secret) {
  const std::lock_guard lock(mutex_);
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (same_secret(it->first, secret)) {
      open_.erase(it);
      return;
    }
  }
}

}  // namespace duvak::web
