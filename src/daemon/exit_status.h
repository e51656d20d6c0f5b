#pragma once

// The exit statuses of tavirond.
struct ExitStatus {
    static constexpr int kSuccess = 0;
    static constexpr int kSendFailed = 1;  // --once, --kill: a channel did not take its frames
    static constexpr int kCannotStart = 2; // the command line, the file or the channel
    static constexpr int kNotHeard = 3;    // --once --confirm: sent, but not all of it heard
};
