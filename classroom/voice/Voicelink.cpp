// "Voicelink.dll": the program that plays one voice port of a classroom (a program in spite of its
// name, installed beside Roomlink's file). It shows no window. Its launch text comes from its first
// argument when one is given, else from the first line of standard input (how the room control
// starts it). The main thread waits for a termination request or for the voice thread to end; the
// voice thread logs in, keeps the login alive and plays what the voice server sends.
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>

#include "VoiceClient.h"
#include "VoiceLaunch.h"
#include "graph/GraphHolder.h"
#include "platform/clock.h"
#include "platform/signals.h"

namespace {

void runVoice(const voice::VoiceLaunch& launch, const std::atomic<bool>& stop) {
    media::NetSocket socket(media::Variant::Voicelink);
    if (socket.Open(voice::kVoiceProgramLowPort, voice::kVoiceProgramHighPort) != 1) return;
    socket.SetNonBlocking(true);
    media::GraphHolder graph(media::Variant::Voicelink);
    media::NetworkWaveSource* source = nullptr;
    if (graph.SetRecvFilter(nullptr, &source) != 1 || source == nullptr || graph.mediaControl() == nullptr) {
        socket.Close();
        return;
    }
    voice::VoiceClient client(socket, media::NetAddress::fromText(launch.addr, launch.port), launch.userid,
                              launch.token,
                              voice::VoiceClient::Player{[&graph] { graph.mediaControl()->Run(); },
                                                         [source](const std::uint8_t* pcm, int length) {
                                                             source->PushData(pcm, length);
                                                         }});
    while (!stop.load() && client.state() != voice::VoiceClient::State::Refused) client.turn();
    graph.mediaControl()->Stop();
    graph.ReleaseAll();
    socket.Close();
}

}  // namespace

int main(int argc, char** argv) {
    // Output goes to a log file when a test or a desktop session starts us: line by line, so that the
    // log shows how far the program got even when it is stopped or hangs.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A classroom that dies leaves no voice process logged in: the end of the parent ends this one.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) return 0;  // the parent ended before the request was in place
    platform::watchStopSignals();

    voice::VoiceLaunch launch;
    const std::string text = argc > 1 ? std::string(argv[1]) : voice::readLaunchLine(STDIN_FILENO);
    voice::parseVoiceLaunch(text, launch);  // what counts is whether all four values are set
    if (!voice::launchReady(launch)) return 0;

    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    std::thread voiceThread([&] {
        runVoice(launch, stop);
        media::endAudioThread();
        ended.store(true);
    });
    while (!ended.load() && platform::stopSignal() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.store(true);
    voiceThread.join();
    return 0;
}
