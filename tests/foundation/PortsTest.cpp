#include "Ports.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Ports, DefaultsAndOverrides) {
    struct Case {
        const char* value; // nullptr: not set
        quint16 expected;
    };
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
