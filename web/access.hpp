// Who may enter the console, and what each may do: the one-time sign-in
// token printed at start, the users of a users file with their hashed
// passwords, the two roles, and the sessions of those signed in.
//
// Every secret (the token, a session, a session's form token) is 32 bytes
// of the operating system's random source, written in hex, and compared in
// time that does not depend on where two texts first differ.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "explain/words.hpp"

namespace duvak::web {

// A viewer reads everything; an operator also settles, replaces, reverts
// and closes.
enum class Role { kViewer, kOperator };

// "viewer" or "operator".
std::string_view role_name(Role role);

// `bytes` random bytes from the operating system (getrandom), in hex.
std::string random_token(std::size_t bytes = 32);

// Whether the two texts are equal, in time that depends on their lengths only.
bool same_secret(std::string_view a, std::string_view b);

// A users file that cannot be read or holds a line it does not take; names
// the file and the line.
class BadUsersFile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct User {
  std::string name;
  Role role = Role::kViewer;
  std::string hash;  // as crypt(3) writes it: yescrypt's "$y$..."
};

// The users of a file of lines "NAME ROLE HASH" (blank lines and lines
// starting with # left out): a name of letters, digits, '.', '_' and '-', a
// role viewer or operator, and the password's yescrypt hash ("$y$...", as
// `duvak serve --hash-password` or mkpasswd -m yescrypt make it). A hash of
// another kind is refused, and so is a name given twice, in the words of
// `said` (the terminal's language).
std::vector<User> read_users(const std::string& path, const explain::Words& said);

// The yescrypt hash of the password, with a random salt.
std::string hash_password(const std::string& password);

// Whether the password is the one whose hash is given.
bool password_matches(const std::string& password, const std::string& hash);

// The token of the sign-in link: good for one sign-in, then spent.
class SignInToken {
 public:
  SignInToken() : token_(random_token()) {}
  const std::string& text() const { return token_; }
  // True once, for the token itself.
  bool take(std::string_view given);

 private:
  std::mutex mutex_;
  std::string token_;
  bool spent_ = false;
};

struct Session {
  std::string user;
  Role role = Role::kViewer;
  std::string form_token;  // sent back with every request that changes anything
};

// The sessions of the people signed in, each known by the secret of its
// cookie, for eight hours from its sign-in.
class Sessions {
 public:
  // A new session; returns its secret.
  std::string open(const std::string& user, Role role);
  std::optional<Session> find(std::string_view secret);
  void close(std::string_view secret);

 private:
  struct Open {
    Session session;
    std::chrono::steady_clock::time_point ends;
  };
  std::mutex mutex_;
  std::map<std::string, Open, std::less<>> open_;
};

}  // namespace duvak::web
