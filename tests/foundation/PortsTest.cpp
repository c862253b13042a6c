/*
 * Sets or clears an environment variable before each case and then asks for the port or broadcast
 * address, so both functions must read the environment at every call. Unusable text falls back to
 * the port asked for, or to 255.255.255.255.
 */
#include "Ports.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Ports, DefaultsAndOverrides) {
    struct Case {
        const char* value; // nullptr: not set
        quint16 expected;
    };
    // 65536 is one past the quint16 range and falls back, while 0 is accepted.
    const Case cases[] = {
        {nullptr, 9529}, {"19529", 19529}, {"0", 0},      {" 2000 ", 2000},
        {"65536", 9529}, {"-1", 9529},     {"abc", 9529},
    };
    for (const Case& c : cases) {
        if (c.value)
            setenv("OMX_PORT_9529", c.value, 1);
        else
            unsetenv("OMX_PORT_9529");
        EXPECT_EQ(ServerPort(9529), c.expected) << (c.value ? c.value : "<unset>");
        EXPECT_EQ(ServerPort(1235), 1235); // one port's setting moves no other port
    }
    unsetenv("OMX_PORT_9529");
}

TEST(Ports, BroadcastAddress) {
    struct Case {
        const char* value; // nullptr: not set
        quint32 expected;
    };
    const Case cases[] = {
        {nullptr, 0xFFFFFFFFu},     {"127.0.0.1", 0x7F000001u}, {" 10.1.2.3 ", 0x0A010203u},
        {"localhost", 0xFFFFFFFFu}, {"1.2.3", 0xFFFFFFFFu},     {"", 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        if (c.value)
            setenv("OMX_BROADCAST_ADDRESS", c.value, 1);
        else
            unsetenv("OMX_BROADCAST_ADDRESS");
        EXPECT_EQ(BroadcastAddress(), c.expected) << (c.value ? c.value : "<unset>");
    }
    unsetenv("OMX_BROADCAST_ADDRESS");
}
