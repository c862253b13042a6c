// FFmpeg's one-time set-up: capture devices registered and the network layer initialised,
// once per process whichever media object asks first.
#pragma once

void AvRegisterAll();
