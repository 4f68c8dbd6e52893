// The download's messages: what the command shows of the dialogue's
// results (device/download.h), byte for byte as the operator knows them.
//
//   download_console       shows each image's success while the download runs
//   show_packet_failure    the messages of a packet that failed
//   show_file_failure      ... of an image's data that failed, its packet's first
//   show_download_failure  ... of the step of a download that failed, from the packet up
#pragma once

#include "device/download.h"

#include <cstdint>

// The console's side of a running download.
class download_console final : public download_watcher {
  public:
    void conf_sent() override;
    void rules_sent() override;
};

// The message of a packet that failed (nothing for a packet refused five
// times, whose result the caller shows): the port's own message first
// where a write failed.
void show_packet_failure(const dwn_failure &failure);

// The messages of an image's data that failed: its packet's, then its own.
void show_file_failure(const dwn_failure &failure);

// The messages of the step that failed in a download of `images` that
// ended in `result`, from the packet up; the command's own verdict and
// the port's name where the command word was not written are the
// command's. Nothing for DWN_OK, DWN_COMMAND_NOT_WRITTEN and
// DWN_PORT_LOST (which ends the program at the edge).
void show_download_failure(dwn_download_result result, const dwn_failure &failure, const dwn_images &images);
