// The services' creation and start contracts, and the side port that alternates between starts.
#include "AirplayService.h"
#include "NetUtil.h"
#include "PortCheck.h"
#include "RaopService.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <span>
#include <string>

namespace {

// An owner that handles the audio and nothing else.
struct AudioOnly : ReceiverEvents {
    void OnAudioInit(const char*, int, int, int, bool) override {}
    void OnAudioData(const char*, std::span<const uint8_t>) override {}
    void OnAudioStop(const char*) override {}
};

// Seven bytes let one array serve both the refused length of 7 and the accepted length of 6, since
// Start is told the length separately.
const uint8_t kHwAddr[7] = {1, 2, 3, 4, 5, 6, 7};

} // namespace

TEST(Services, RefuseLongAddressesAndPasswords) {
    AudioOnly events;
    const auto raopService = RaopService::Create(10, events);
    const auto airplayService = AirplayService::Create(10, events);
    ASSERT_TRUE(raopService && airplayService);
    RaopService* raop = raopService.get();
    AirplayService* airplay = airplayService.get();
    const std::string longPassword(65, 'p');
    uint16_t port = 0;
    // Each refused call has one bad argument, either the address length or the password, so
    // BadSettings can be tied to that argument.
    EXPECT_EQ(raop->Start(&port, kHwAddr, 7, nullptr, 1, 1), ServerStart::BadSettings);
    EXPECT_EQ(raop->Start(&port, kHwAddr, 6, longPassword.c_str(), 1, 1), ServerStart::BadSettings);
    EXPECT_EQ(airplay->Start(&port, kHwAddr, 7, nullptr), ServerStart::BadSettings);
    EXPECT_EQ(airplay->Start(&port, kHwAddr, 6, longPassword.c_str()), ServerStart::BadSettings);
    EXPECT_FALSE(raop->IsRunning());
    EXPECT_FALSE(airplay->IsRunning());
}

TEST(Services, SidePortAlternatesBetweenStarts) {
    const uint16_t first = FreePort(SOCK_STREAM), second = FreePort(SOCK_STREAM);
    // These settings go in before the service is created, and they stay in the process environment
    // when the test ends.
    setenv("OMX_PORT_7100", "0", 1);
    setenv("OMX_PORT_55556", std::to_string(first).c_str(), 1);
    setenv("OMX_PORT_55557", std::to_string(second).c_str(), 1);
    AudioOnly events;
    const auto airplayService = AirplayService::Create(10, events);
    ASSERT_TRUE(airplayService);
    AirplayService* airplay = airplayService.get();
    // Refused starts turn the toggle too, so which port comes first depends on what ran before.
    std::vector<uint16_t> seen;
    // Two starts show the port changing; the third shows it coming back to the first one.
    for (int i = 0; i < 3; ++i) {
        uint16_t port = 0;
        ASSERT_EQ(airplay->Start(&port, kHwAddr, 6, nullptr), ServerStart::Started);
        EXPECT_NE(airplay->MirrorPort(), 0);
        // The side port is read while the service runs, before Stop.
        seen.push_back(airplay->SidePort());
        airplay->Stop();
    }
    // The first port seen selects the expected order. If it is neither of the two, the comparison
    // runs against the second list and fails there.
    const bool firstFirst = seen[0] == first;
    EXPECT_EQ(seen, firstFirst ? (std::vector<uint16_t>{first, second, first})
                               : (std::vector<uint16_t>{second, first, second}));
}
