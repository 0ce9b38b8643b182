// Proxy discovery (from the environment's proxy variables and the registry
// file) and the choice of the one effective HTTP proxy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Vell/VellConfig.h"
#include "common/SystemErrorText.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

using ravlin_test::ScopedEnv;
using ravlin_test::TempDir;

// This process's proxy settings: the four proxy variables and the registry
// file, all under the test's control.
class ProxySettings {
public:
    ProxySettings()
        : registry("RAVLIN_REGISTRY", dir.path("registry.reg")), http("http_proxy", nullptr),
          httpUpper("HTTP_PROXY", nullptr), https("https_proxy", nullptr), httpsUpper("HTTPS_PROXY", nullptr),
          requestMethod("REQUEST_METHOD", nullptr)
    {
        machineProxy("");
    }

    // The machine's default proxy list; "" for none.
    void machineProxy(const std::string& list)
    {
        std::string text = "Windows Registry Editor Version 5.00\n\n";
        if (!list.empty())
            text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\WinHttp]\n"
                    "\"ProxyServer\"=\"" + list + "\"\n\"ProxyBypass\"=\"<local>\"\n";
        dir.writeFile("registry.reg", text);
    }

    TempDir dir;
    ScopedEnv registry;
    ScopedEnv http;
    ScopedEnv httpUpper;
    ScopedEnv https;
    ScopedEnv httpsUpper;
    ScopedEnv requestMethod;  // set: run as CGI
};

TEST(EffectiveProxy, FirstNonEmptyListReducedToOneHttpProxy)
{
    struct Row {
        const char* name;
        const char* autoProxy;
        const char* ieProxy;
        const char* defaultProxy;
        const char* configured;
        const char* effective;
    };
    const Row rows[] = {
        {"nothing anywhere", "", "", "", "", ""},
        {"configured setting alone", "", "", "", "Proxy.Example:8080", "proxy.example:8080"},
        {"default list with local, https and http entries", "", "", "<local>;https://s.example:443;http=h.example:80",
         "configured:1", "h.example:80"},
        {"scheme in upper case", "", "HTTP://Upper.Example:3128", "d:1", "c:1", "upper.example:3128"},
        {"automatic list wins", "a.example:1", "i.example:2", "d.example:3", "c.example:4", "a.example:1"},
        {"user list wins over default and setting", "", "i.example:2", "d.example:3", "c.example:4", "i.example:2"},
        {"default list wins over setting", "", "", "d.example:3", "c.example:4", "d.example:3"},
        {"a list of only <local> gives nothing, even with a setting", "", "", "<local>", "c.example:4", ""},
        {"https entries only", "", "https=s.example:443 https://t.example:443", "", "", ""},
        {"other schemes are no HTTP proxies", "socks=s.example:1080;ftp=f.example:21 socks5://g.example:1080",
         "", "", "", ""},
        {"other schemes skipped before an http entry", "socks=s.example:1080\tftp://f.example:21\r\nhttp=h.example:8",
         "", "", "", "h.example:8"},
        {"scheme by name and by prefix", "http=http://both.example:81", "", "", "", "both.example:81"},
        {"separators in runs", " ;\t\r\n plain.example:82;; ", "", "", "", "plain.example:82"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VellConfig config;
        config.proxiesDiscovered = true;  // the lists below stand for what discovery found
        config.autoProxy = row.autoProxy;
        config.ieProxy = row.ieProxy;
        config.defaultProxy = row.defaultProxy;
        config.Proxy = row.configured;
        EXPECT_EQ(config.getEffectiveProxy(), row.effective);
        EXPECT_EQ(config.getProxy(), row.configured);
    }
}

TEST(DiscoverProxies, ReadsTheMachineAndTheUserOnce)
{
    ProxySettings settings;
    settings.machineProxy("Default.Example:8080");
    settings.http.set("http://user:secret@Proxy.Example:3128/");
    settings.httpsUpper.set("secure.example:443");

    VellConfig config;
    config.Proxy = "configured.example:1";
    // The getters discover on first use.
    EXPECT_EQ(config.getIeProxy(), "http=Proxy.Example:3128;https=secure.example:443");
    EXPECT_EQ(config.getDefaultProxy(), "Default.Example:8080");
    EXPECT_EQ(config.getAutoProxy(), "");  // automatic detection fails silently
    EXPECT_EQ(config.errorText, "");
    EXPECT_EQ(config.getEffectiveProxy(), "proxy.example:3128");

    // Discovery is not repeated: later changes of the settings go unseen.
    settings.http.set("other.example:1");
    settings.machineProxy("");
    config.discoverProxies();
    EXPECT_EQ(config.getIeProxy(), "http=Proxy.Example:3128;https=secure.example:443");
    EXPECT_EQ(config.getDefaultProxy(), "Default.Example:8080");
    EXPECT_EQ(config.getEffectiveProxy(), "proxy.example:3128");
}

// A CGI request's "Proxy:" header (HTTP_PROXY) does not choose the proxy;
// the machine's default one is used as without it.
TEST(DiscoverProxies, UnderCgiARequestHeaderPicksNoProxy)
{
    ProxySettings settings;
    settings.machineProxy("Default.Example:8080");
    settings.httpUpper.set("http://attacker.example:666");
    settings.requestMethod.set("GET");

    VellConfig config;
    EXPECT_EQ(config.getEffectiveProxy(), "default.example:8080");
    EXPECT_EQ(config.getIeProxy(), "");
}

TEST(DiscoverProxies, WithoutUserSettingsTheFailureIsNotedOnce)
{
    ProxySettings settings;
    VellConfig config;
    config.Proxy = "Configured.Example:1";
    config.errorText = "earlier\n";
    EXPECT_EQ(config.getEffectiveProxy(), "configured.example:1");
    std::string expected = "earlier\nWinHttpGetIEProxyConfigForCurrentUser() failed: ";
    systemErrorText(2, expected);  // ERROR_FILE_NOT_FOUND
    expected += "\n";
    EXPECT_EQ(config.errorText, expected);
    EXPECT_EQ(config.ieProxy, "");
    EXPECT_EQ(config.defaultProxy, "");

    settings.http.set("late.example:1");
    config.discoverProxies();
    EXPECT_EQ(config.errorText, expected);
    EXPECT_EQ(config.getIeProxy(), "");
}

}  // namespace
