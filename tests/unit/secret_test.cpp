/*
 * Exercises secret::Protector, which turns a token into a "vlk-protected:" value and back. When a
 * Keyring accepts the text, it returns a "keyring:" value naming a store entry; otherwise it seals
 * the text with a 32-byte key file into a "box:" value. These tests cover key file and folder
 * modes, refusal of linked or damaged keys, values sealed under another key, malformed input and
 * concurrent protect calls. A second part runs the Secret Service keyring against a real
 * gnome-keyring-daemon on a private D-Bus bus that the test starts, and skips when either program
 * is missing. The last tests check which windows may call the secret commands and which test
 * service addresses are accepted.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "app/secret/secret.hpp"
#include "manifest/app_manifest.hpp"
#include "manifest/permissions.hpp"
#include "test_support.hpp"

extern char** environ;

using namespace velkamo;
using secret::Outcome;
using secret::Protector;
namespace fs = std::filesystem;

namespace {

const std::string kToken = "tok-3f9a1c-very-secret";

// A secret store kept in memory; `available` false acts as a session without one.
struct MemoryKeyring : secret::Keyring {
  // Points at a map the test owns, so the test can inspect entries after the Protector has taken
  // ownership of the keyring.
  std::map<std::string, std::string>* items;
  // Only store looks at this; lookup and clear behave the same either way.
  bool available = true;
  explicit MemoryKeyring(std::map<std::string, std::string>* i, bool a = true) : items(i), available(a) {}
  bool store(const std::string& id, const std::string& text, std::string& error) override {
    if (!available) {
      error = "no secret service";
      return false;
    }
    (*items)[id] = text;
    return true;
  }
  std::optional<std::string> lookup(const std::string& id, std::string&) override {
    auto it = items->find(id);
    if (it == items->end()) return std::nullopt;
    return it->second;
  }
  bool clear(const std::string& id, std::string&) override {
    items->erase(id);
    return true;
  }
};

// rfind from position 0 can match only at the start, so this is a prefix test.
bool starts_with(const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; }

}  // namespace

// With no keyring the box form is used, and the first protect creates the key file together with
// its missing parent folders.
TEST(Protector, SealsWithAPrivateKeyOutsideTheValueWhenNoSecretStoreAnswers) {
  velkamo::testing::TempDir dir;
  fs::path key = dir.path / "user-data" / "com.velkamo.desktop" / secret::kKeyFileName;
  Protector p(nullptr, key);

  Outcome a = p.protect(kToken);
  ASSERT_TRUE(a.value) << a.error;
  EXPECT_TRUE(starts_with(*a.value, "vlk-protected:box:")) << *a.value;
  EXPECT_EQ(a.value->find(kToken), std::string::npos);
  Outcome b = p.protect(kToken);
  ASSERT_TRUE(b.value);
  EXPECT_NE(*a.value, *b.value) << "each sealing takes a fresh nonce";

  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(key.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
  EXPECT_EQ(fs::file_size(key), 32u);

  EXPECT_EQ(p.reveal(*a.value).value, kToken);
  // The next run of the program reads the same key.
  Protector later(nullptr, key);
  EXPECT_EQ(later.reveal(*b.value).value, kToken);
  // The box form never needs the secret store to forget it.
  EXPECT_FALSE(p.discard(*a.value));
}

// Reveal and protect both tighten an existing key and its folder to owner-only modes. A key that
// is a symbolic link, or a folder standing in its place, makes both fail instead of being
// replaced.
TEST(Protector, AnOpenKeyAndItsFolderAreMadePrivateAndALinkedKeyIsRefused) {
  velkamo::testing::TempDir dir;
  fs::path folder = dir.path / "user-data";
  fs::path key = folder / secret::kKeyFileName;
  Outcome sealed = Protector(nullptr, key).protect(kToken);
  ASSERT_TRUE(sealed.value) << sealed.error;
  // lstat reads the entry itself, so a link reports its own mode; 0 stands for an entry that
  // cannot be read.
  auto mode = [](const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0u;
  };

  // As an earlier run left them: a folder others may list, a key others may read.
  ::chmod(folder.c_str(), 0755);
  ::chmod(key.c_str(), 0644);
  // A reveal through loose modes still succeeds and tightens the modes on the way.
  EXPECT_EQ(Protector(nullptr, key).reveal(*sealed.value).value, kToken);
  EXPECT_EQ(mode(folder), 0700u);
  EXPECT_EQ(mode(key), 0600u);
  // Making a key works the same way.
  fs::path other = dir.path / "other";
  fs::create_directories(other);
  ::chmod(other.c_str(), 0755);
  ASSERT_TRUE(Protector(nullptr, other / "token.key").protect(kToken).value);
  EXPECT_EQ(mode(other), 0700u);
  EXPECT_EQ(mode(other / "token.key"), 0600u);

  // A key that is a link (to a key of someone else's making) or no file at all is never used.
  fs::path elsewhere = dir.path / "elsewhere.key";
  fs::copy_file(key, elsewhere);
  fs::remove(key);
  fs::create_symlink(elsewhere, key);
  Outcome linked = Protector(nullptr, key).reveal(*sealed.value);
  EXPECT_FALSE(linked.value);
  EXPECT_NE(linked.error.find("link"), std::string::npos) << linked.error;
  EXPECT_FALSE(Protector(nullptr, key).protect(kToken).value) << "the link is not replaced silently";
  fs::remove(key);
  fs::create_directories(key);
  EXPECT_FALSE(Protector(nullptr, key).reveal(*sealed.value).value);
}

// A sealed value opens only under the key that sealed it. A Protector whose key file is missing
// fails without creating one, and one with a different key reports that the value belongs to
// another key.
TEST(Protector, ACopiedValueIsUselessUnderAnotherUsersKey) {
  velkamo::testing::TempDir dir;
  Protector mine(nullptr, dir.path / "mine" / "token.key");
  Protector theirs(nullptr, dir.path / "theirs" / "token.key");
  Outcome sealed = mine.protect(kToken);
  ASSERT_TRUE(sealed.value);

  // Without any key: nothing is made for a reveal.
  Outcome none = theirs.reveal(*sealed.value);
  EXPECT_FALSE(none.value);
  EXPECT_FALSE(fs::exists(dir.path / "theirs" / "token.key"));
  // With a key of its own: the seal does not open.
  ASSERT_TRUE(theirs.protect("x").value);
  Outcome other = theirs.reveal(*sealed.value);
  EXPECT_FALSE(other.value);
  EXPECT_NE(other.error.find("another key"), std::string::npos) << other.error;
}

// The keyring refuses every store, so the good value is a box form and none of the keyring ids
// below match a stored entry.
TEST(Protector, RevealsNothingThatIsNotOneOfItsOwnValues) {
  velkamo::testing::TempDir dir;
  std::map<std::string, std::string> items;
  Protector p(std::make_unique<MemoryKeyring>(&items, false), dir.path / "token.key");
  Outcome good = p.protect(kToken);
  ASSERT_TRUE(good.value);
  std::string tampered = *good.value;
  // Swapping the third-to-last character between A and B always changes it, so the seal fails to
  // open while the prefix and length still look valid.
  tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';

  // The last case drops the 18 characters of "vlk-protected:box:" and puts the prefix in capitals,
  // so only the prefix's case differs from a value that opens.
  const std::string cases[] = {
      kToken,                                   // a legacy clear token
      "",
      "vlk-protected:",
      "vlk-protected:box:",
      "vlk-protected:box:!!not base64!!",
      "vlk-protected:box:AAAA",                 // shorter than nonce and tag
      tampered,
      "vlk-protected:keyring:",
      "vlk-protected:keyring:0123",             // not an id of ours
      "vlk-protected:keyring:0123456789ABCDEF0123456789ABCDEF",
      "vlk-protected:other:abc",
      "VLK-PROTECTED:box:" + good.value->substr(18),
  };
  // Each value must fail with some error text. Afterwards, discard reports true for the plain
  // token and the unknown kind, whereas the box and cleared keyring values in the other tests give
  // false.
  for (const auto& value : cases) {
    Outcome o = p.reveal(value);
    EXPECT_FALSE(o.value) << value;
    EXPECT_FALSE(o.error.empty()) << value;
  }
  for (const auto& value : {kToken, std::string("vlk-protected:other:abc")})
    EXPECT_TRUE(p.discard(value)) << value;
}

// After the key is overwritten with five bytes, reveal must call it damaged and protect must fail.
// A new key would leave every earlier box value unopenable.
TEST(Protector, RefusesEmptyTextAndADamagedKey) {
  velkamo::testing::TempDir dir;
  fs::path key = dir.path / "token.key";
  Protector p(nullptr, key);
  Outcome empty = p.protect("");
  EXPECT_FALSE(empty.value);
  EXPECT_EQ(empty.error, "there is nothing to protect");

  Outcome sealed = p.protect(kToken);
  ASSERT_TRUE(sealed.value);
  velkamo::testing::spit(key, "short");
  Outcome damaged = p.reveal(*sealed.value);
  EXPECT_FALSE(damaged.value);
  EXPECT_NE(damaged.error.find("damaged"), std::string::npos) << damaged.error;
  EXPECT_FALSE(p.protect(kToken).value) << "a damaged key is never replaced silently";
}

// When the keyring accepts the text, the store holds the plain token and the returned value
// carries only an id, with no key file written. After discard the entry is gone and reveal reports
// it missing.
TEST(Protector, KeepsTheTextInTheSecretStoreWhenOneAnswers) {
  velkamo::testing::TempDir dir;
  std::map<std::string, std::string> items;
  Protector p(std::make_unique<MemoryKeyring>(&items), dir.path / "token.key");
  Outcome o = p.protect(kToken);
  ASSERT_TRUE(o.value) << o.error;
  ASSERT_TRUE(starts_with(*o.value, "vlk-protected:keyring:")) << *o.value;
  EXPECT_EQ(o.value->find(kToken), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path / "token.key")) << "no fallback key is made while the store answers";
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items.begin()->second, kToken);

  EXPECT_EQ(p.reveal(*o.value).value, kToken);
  EXPECT_FALSE(p.discard(*o.value));
  EXPECT_TRUE(items.empty());
  Outcome gone = p.reveal(*o.value);
  EXPECT_FALSE(gone.value);
  EXPECT_EQ(gone.error, "the protected text is not in the secret store");
}

// Eight threads protect through one Protector whose key does not yet exist. A fresh Protector must
// open all eight, which holds only if every thread sealed with the single key that ended up on
// disk.
TEST(Protector, ProtectsFromManyThreadsWithOneKey) {
  velkamo::testing::TempDir dir;
  fs::path key = dir.path / "k" / "token.key";
  Protector p(nullptr, key);
  std::vector<std::string> out(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { out[i] = p.protect(kToken + std::to_string(i)).value.value_or(""); });
  for (auto& t : threads) t.join();
  Protector fresh(nullptr, key);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(fresh.reveal(out[i]).value, kToken + std::to_string(i));
}

// ---- The real Secret Service: gnome-keyring-daemon on a private session bus ----

namespace {

// Owns a spawned process and the read end of its stdout. Destruction sends SIGTERM and waits, so
// no daemon outlives its test, then closes the stream.
struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    if (out) fclose(out);
  }
};

// Starts `argv` with stdout on a pipe and `input` written to its stdin.
bool start(Child& c, std::vector<std::string> argv, const std::string& input) {
  // out carries the child's stdout back and in carries the input to its stdin; index 0 is each
  // pipe's read end.
  int out[2], in[2];
  if (pipe(out) != 0 || pipe(in) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  // The child's stderr goes to /dev/null, which keeps daemon messages out of the test log.
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // The child closes the pipe ends it does not use; its own copy of in[1] would otherwise keep its
  // stdin from ever reaching end of file.
  posix_spawn_file_actions_addclose(&fa, in[1]);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // posix_spawnp searches PATH, so a program that is not installed shows up as a nonzero rc and
  // the caller skips.
  int rc = posix_spawnp(&c.pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  // Resetting pid keeps the destructor from signalling or waiting on a process that never started.
  if (rc != 0) {
    c.pid = -1;
    ::close(in[1]);
    ::close(out[0]);
    return false;
  }
  // Writing all the input and then closing this end gives the child its data followed by end of
  // file.
  if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
  ::close(in[1]);
  c.out = fdopen(out[0], "r");
  return true;
}

// A session bus on a socket under /tmp, with EXTERNAL authentication and a policy that lets any
// client send to and own any name. It lists no service folders.
constexpr const char* kPrivateBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Reads one line of at most 511 characters; end of file or a read error gives an empty string.
std::string read_line(FILE* f) {
  char buf[512];
  return fgets(buf, sizeof buf, f) ? std::string(buf) : std::string();
}

}  // namespace

// HOME and the XDG folders point into the temporary folder, so the keyring daemon writes its files
// there, and the runtime folder is owner-only.
TEST(SecretService, StoresLooksUpAndClearsInAnUnlockedKeyring) {
  velkamo::testing::TempDir dir;
  velkamo::testing::ScopedEnv env;
  env.set("HOME", dir.path.string());
  env.set("XDG_DATA_HOME", (dir.path / "data").string());
  env.set("XDG_RUNTIME_DIR", (dir.path / "run").string());
  fs::create_directories(dir.path / "run");
  fs::permissions(dir.path / "run", fs::perms::owner_all);

  // A bus that starts no service on demand: only the daemon started below
  // answers, and nothing is left running after the test.
  fs::path conf = dir.path / "bus.conf";
  velkamo::testing::spit(conf, kPrivateBusConfig);
  // Children are destroyed in reverse order, so the keyring daemon declared after this one stops
  // before the bus does.
  Child bus;
  if (!start(bus, {"dbus-daemon", "--config-file=" + conf.string(), "--nofork", "--print-address=1"}, ""))
    GTEST_SKIP() << "dbus-daemon cannot start here";
  // --print-address=1 writes the bus address as a line on stdout, which is the pipe.
  std::string address = read_line(bus.out);
  while (!address.empty() && address.back() == '\n') address.pop_back();
  if (address.empty()) GTEST_SKIP() << "dbus-daemon gave no address";
  // From here on, the dbus-send calls and the keyring made below talk to this private bus.
  env.set("DBUS_SESSION_BUS_ADDRESS", address);

  // --unlock reads the login password from stdin and leaves the login
  // keyring (the default collection) unlocked.
  Child keyring;
  if (!start(keyring, {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, "test-password"))
    GTEST_SKIP() << "gnome-keyring-daemon is not installed";

  // Asking before the daemon owns its name would have the bus start another
  // one of its own (without the unlocked keyring).
  bool owned = false;
  // Polls up to 100 times, 100 ms apart, which is about ten seconds in all.
  for (int i = 0; i < 100 && !owned; ++i) {
    owned = std::system("dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
                        "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null "
                        "| grep -q 'boolean true'") == 0;
    if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!owned) GTEST_SKIP() << "gnome-keyring-daemon did not take its bus name";

  auto store = platform::make_secret_service_keyring();
  std::string error;
  // Stores under an id of 32 hex digits; a lookup of an id never stored gives no value.
  ASSERT_TRUE(store->store("00112233445566778899aabbccddeeff", kToken, error)) << error;

  EXPECT_EQ(store->lookup("00112233445566778899aabbccddeeff", error), kToken);
  EXPECT_FALSE(store->lookup("ffeeddccbbaa99887766554433221100", error));

  // The same store, now inside a Protector, must take the keyring path, so no key file appears.
  Protector p(std::move(store), dir.path / "token.key");
  Outcome o = p.protect(kToken);
  ASSERT_TRUE(o.value) << o.error;
  EXPECT_TRUE(starts_with(*o.value, "vlk-protected:keyring:")) << *o.value;
  EXPECT_FALSE(fs::exists(dir.path / "token.key"));
  EXPECT_EQ(p.reveal(*o.value).value, kToken);
  EXPECT_FALSE(p.discard(*o.value));
  Outcome gone = p.reveal(*o.value);
  EXPECT_FALSE(gone.value);
  // The keyring file on disk holds the text only encrypted.
  for (auto& f : fs::recursive_directory_iterator(dir.path / "data")) {
    if (f.is_regular_file()) {
      EXPECT_EQ(velkamo::testing::slurp(f.path()).find(kToken), std::string::npos) << f.path();
    }
  }
}

// ---- Who may call the commands, and the test service setting ----

TEST(SecretCommands, OnlyOurOwnPagesInBothWindowsMayCall) {
  // The table starts from the general grants, and the secret commands are then added for the
  // window capability's windows.
  manifest::CommandGrantTable t =
      manifest::resolve_grants(manifest::permission_catalogues(), manifest::window_capability());
  manifest::grant_secret_commands(t, manifest::window_capability());
  struct Case {
    const char* window;
    bool local;
    bool allowed;
  } cases[] = {{"main", true, true}, {"setting", true, true}, {"other", true, false}, {"main", false, false}};
  for (const char* command : manifest::kSecretCommands) {
    for (const auto& c : cases) {
      shell::CallContext call{command, c.window, c.window, c.local,
                              c.local ? "velkamo://localhost/setting" : "https://example.com/"};
      EXPECT_EQ(!manifest::decide_call(t, call), c.allowed) << command << " from " << c.window << " " << c.local;
    }
  }
  // Other program commands need no grant, but answer only the capability's windows.
  shell::CallContext other{"combine_config_path", "other", "other", true, "velkamo://localhost/"};
  // A true result means refused, so this other command is turned away from the window named other
  // and allowed from setting.
  EXPECT_TRUE(manifest::decide_call(t, other));
  other.window_label = other.webview_label = "setting";
  EXPECT_FALSE(manifest::decide_call(t, other));
}

// An accepted base yields its scheme, host and port, with the path dropped. Only http on a
// loopback host with an explicit port is accepted. A loopback address before an @ is userinfo, not
// the host, and a base carrying a quote and a semicolon is refused whole rather than cut down to
// its origin.
TEST(TestServiceBase, AcceptsOnlyLoopbackHttp) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:41234/api", "http://127.0.0.1:41234"},
      {"http://localhost:3300", "http://localhost:3300"},
      {"http://[::1]:8080/api/", "http://[::1]:8080"},
      {"https://api.velkamo.app/api", nullptr},
      {"http://127.0.0.1/api", nullptr},
      {"http://10.0.0.1:80/api", nullptr},
      {"http://127.0.0.1:80@evil.example/api", nullptr},
      {"http://127.0.0.1:80/api'; script-src *", nullptr},
      {"", nullptr},
  };
  for (auto [base, origin] : cases) {
    auto got = manifest::test_service_origin(base);
    // A null expected origin means the base must be refused.
    if (origin) EXPECT_EQ(got, std::optional<std::string>(origin)) << base;
    else EXPECT_FALSE(got) << base;
  }
}
