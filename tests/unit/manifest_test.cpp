/*
 * Tests the manifest built from the embedded page assets, SemVer parsing and ordering, the worker
 * that builds the context on its own thread, and the content security policy given to the pages.
 * The directives helper splits a policy into names and source lists, so two policies can be
 * compared without regard to spacing. The policy tests compare pages_policy for several service
 * bases against the stored policy with known sources added.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "main/app_main.hpp"
#include "manifest/app_manifest.hpp"
#include "test_support.hpp"

using namespace velkamo;

TEST(AppManifest, IdentityWindowAndIcon) {
  auto m = manifest::create_app_context(manifest::embedded_page_assets());
  EXPECT_EQ(m.product_name, "Velkamo");
  EXPECT_EQ(m.identifier, "com.velkamo.desktop");
  EXPECT_EQ(m.package_info.version.major, 0u);
  EXPECT_EQ(m.package_info.version.minor, 3u);
  EXPECT_EQ(m.package_info.version.patch, 4u);
  EXPECT_TRUE(m.package_info.version.pre.empty());
  EXPECT_EQ(m.package_info.version.to_string(), "0.3.4");
  ASSERT_EQ(m.windows.size(), 1u);
  const auto& w = m.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "/");
  EXPECT_EQ(w.title, "Velkamo");
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  EXPECT_FALSE(w.resizable);
  EXPECT_TRUE(w.transparent);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.always_on_top);
  EXPECT_TRUE(w.skip_taskbar);
  EXPECT_FALSE(w.shadow);
  ASSERT_TRUE(m.default_window_icon);
  EXPECT_EQ(m.default_window_icon->width, 32);
  EXPECT_EQ(m.default_window_icon->height, 32);
  // 32 by 32 pixels at 4 bytes of RGBA is 4096.
  ASSERT_EQ(m.default_window_icon->rgba.size(), 4096u);
  bool transparent_pixel = false;
  // Starting at index 3 and stepping by 4 visits every alpha byte, and at least one must be zero.
  for (std::size_t i = 3; i < 4096; i += 4) transparent_pixel |= m.default_window_icon->rgba[i] == 0;
  EXPECT_TRUE(transparent_pixel);
  ASSERT_EQ(m.facility_settings.size(), 1u);
  EXPECT_EQ(m.facility_settings["updater"]["windows"], (Json{{"installMode", "passive"}}));
}

TEST(SemVer, ParseAndOrder) {
  EXPECT_THROW(shell::SemVer::parse("1.2"), std::invalid_argument);
  // A leading zero in a number part is refused.
  EXPECT_THROW(shell::SemVer::parse("01.2.3"), std::invalid_argument);
  EXPECT_THROW(shell::SemVer::parse("1.2.x"), std::invalid_argument);
  auto v = shell::SemVer::parse("1.2.3-beta.1+build.5");
  EXPECT_EQ(v.pre, "beta.1");
  EXPECT_EQ(v.build, "build.5");
  // A pre-release sorts before the same version without one, and parts compare as numbers, so
  // 0.3.4 is below 0.10.0 although "3" follows "1" as text.
  EXPECT_TRUE(shell::SemVer::parse("1.2.3-beta") < shell::SemVer::parse("1.2.3"));
  EXPECT_TRUE(shell::SemVer::parse("0.3.4") < shell::SemVer::parse("0.10.0"));
}

TEST(ContextWorker, FailureEndsWithStatus101AndOneLine) {
  // EXPECT_EXIT runs the call in a child process; a throwing builder must end it with status 101
  // and this message on its error output.
  EXPECT_EXIT(run_context_worker([]() -> shell::AppManifest { throw std::runtime_error("boom"); }),
              ::testing::ExitedWithCode(101), "creating the generated context panicked");
}

TEST(ContextWorker, RunsOnALargeStack) {
  auto m = run_context_worker([] {
    // Six MiB of locals only fit on the worker's own 8 MiB stack.
    volatile char big[6 * 1024 * 1024];
    big[0] = 1;
    shell::AppManifest r;
    r.product_name = big[0] == 1 ? "ok" : "no";
    return r;
  });
  EXPECT_EQ(m.product_name, "ok");
}

namespace {

// Each directive of a policy with its sources, in order.
std::map<std::string, std::vector<std::string>> directives(const std::string& policy) {
  std::map<std::string, std::vector<std::string>> out;
  std::istringstream in(policy);
  // Split at ';', the first word names the directive and the rest are its sources; a directive
  // with no sources gets no entry, and a repeated name adds to the same list.
  for (std::string part; std::getline(in, part, ';');) {
    std::istringstream words(part);
    std::string name, source;
    words >> name;
    while (words >> source) out[name].push_back(source);
  }
  return out;
}

}  // namespace

TEST(PagesPolicy, ReleaseBuildKeepsTheStoredPolicy) {
  // The release build's policy: the stored text with only the asset scheme
  // added to the pages' requests (cached media is fetched, then played from a
  // blob). The unit tests are built as a release build.
  std::string stored = manifest::kContentSecurityPolicy;
  std::string expected = stored;
  // asset: is appended to whichever directive comes just before style-src.
  expected.insert(expected.find("; style-src"), " asset:");
  // Every base, including loopback ones and ones carrying extra text, gives the same policy in
  // this build.
  for (const char* base : {"", "https://api.velkamo.app/api", "http://192.168.1.5:3391", "http://127.0.0.1",
                           "http://127.0.0.1:3391 https://evil.example", "file:///tmp"})
    EXPECT_EQ(manifest::pages_policy(base), expected) << base;
  velkamo::testing::ScopedEnv env;
  // With the test service variable unset, the manifest carries the same policy.
  env.set(manifest::kTestServiceBaseVar, std::nullopt);
  EXPECT_EQ(manifest::create_app_context(manifest::embedded_page_assets()).security.content_security_policy, expected);
}

TEST(PagesPolicy, DevelopmentBuildAdmitsItsLoopbackServiceOnAnyPort) {
  struct Case {
    const char* base;
    const char* origin;
  } cases[] = {
      {"http://127.0.0.1:3391", "http://127.0.0.1:3391"},
      {"http://127.0.0.1:3391/api", "http://127.0.0.1:3391"},
      {"http://localhost:41234", "http://localhost:41234"},
      {"http://[::1]:3391/api", "http://[::1]:3391"},
  };
  const auto stored = directives(manifest::kContentSecurityPolicy);
  for (const auto& c : cases) {
    // The stored policy, with the origin added to what the pages may request,
    // show and play, and nothing else.
    auto expected = stored;
    expected["connect-src"].push_back("asset:");
    // Only the scheme, host and port are added, with any path such as /api dropped, and only to
    // these three directives.
    for (const char* name : {"connect-src", "img-src", "media-src"}) expected[name].push_back(c.origin);
    EXPECT_EQ(directives(manifest::pages_policy(c.base)), expected) << c.base;
  }
  // The stored port's stand-in is admitted for requests already: not twice.
  auto standard = directives(manifest::pages_policy("http://127.0.0.1:3300/api"))["connect-src"];
  // That origin is already among the stored connect-src sources, so it must appear exactly once.
  EXPECT_EQ(std::count(standard.begin(), standard.end(), "http://127.0.0.1:3300"), 1);
}
