"""The studio's MIDI, recording and export rows through the headless runner's gateway: controller
getters, the drum-mode controller, note-recording and pad-edit rows, a master recording that
refuses an export, the live-pads WAV and MP3 exports from page addresses with escapes and their
progress, and the project's MIDI file as mido reads it. Runs with or without a JACK server (the
render takes 48 kHz either way). Run with Debian's /usr/bin/python3 (mido, soundfile)."""
import json
import os
import shutil
import sys
import tempfile
import time

import mido
import soundfile

from harness import Runner, check

ONE_BAR_KICK = json.dumps({"Kick": [1] + [0] * 15})  # 16 steps of 1/16: one 4/4 bar, 2.0 reference s
BUSY = "EXPORT LP: grava\u00e7\u00e3o/export em curso."


def wait_for_grid(runner, channel, pad):
    """Pad edits run on their own threads: wait until the pad holds notes."""
    deadline = time.time() + 10
    while time.time() < deadline:
        if runner.call("getPadGridJson", [channel, pad]):
            return True
        time.sleep(0.05)
    return False


def log_line(runner):
    return runner.call("getEngineLog", []).split("\n")[0]


def controller_rows(runner):
    check(runner.call("getCCValue", [200]) == 0, "getCCValue 200 answers 0")
    # No MIDI device exists here, so nothing has arrived: each read answers -1 (the table test
    # injects a controller and sees its number once, then -1).
    check(runner.call("getLastReceivedCC", []) == -1, "getLastReceivedCC answers -1 with nothing received")
    check(runner.call("getLastReceivedCC", []) == -1, "and -1 again")
    check(runner.call("sendCC", [2, 119, 1]) is None, "sendCC 119 (drum mode) answers void")
    check(runner.call("getCCValue", [119]) == 0, "the drum-mode controller is not a received controller value")


def pad_edit_rows(runner):
    runner.call("injectDrumGrid", [6, 9, ONE_BAR_KICK])
    check(wait_for_grid(runner, 6, 9), "injectDrumGrid fills a pad")
    runner.call("copyPadMidi", [6, 9, 7, 9])
    check(runner.call("getPadGridJson", [7, 9]) == runner.call("getPadGridJson", [6, 9]), "copyPadMidi copies the loop")
    runner.call("scalePadMidiTime", [7, 9, 2.0])
    runner.call("reversePadMidi", [7, 9])
    time.sleep(0.3)
    runner.call("clearPadMidi", [6, 9])
    runner.call("clearPadMidi", [7, 9])
    check(runner.call("getPadGridJson", [6, 9]) == "" and runner.call("getPadGridJson", [7, 9]) == "",
          "clearPadMidi empties the pads")
    for name, args in (("startNoteRecording", [0, 11]), ("stopNoteRecording", [0]), ("cancelNoteRecording", [0])):
        check(runner.call(name, args) is None, "%s answers void" % name)


def live_pads_exports(runner, work):
    runner.call("injectDrumGrid", [4, 0, ONE_BAR_KICK])
    check(wait_for_grid(runner, 4, 0), "a one-bar loop on channel 4, pad 0")

    runner.call("startRecording", [])
    refused = runner.call("exportLivePadsWav", ["file://%s/refused.wav" % work], timeout=60)
    check(refused == "" and log_line(runner) == BUSY, "an export is refused while the master records")
    check(not os.path.exists(os.path.join(work, "refused.wav")), "the refused export wrote nothing")
    check(isinstance(runner.call("stopRecording", []), str), "stopRecording answers a text")

    address = "file://%s/a%%20b/o.wav" % work
    written = runner.call("exportLivePadsWav", [address], timeout=120)
    expected = os.path.join(work, "a b", "o.wav")
    check(written == expected, "the page address is decoded once: %r" % written)
    info = soundfile.info(expected)
    check(info.subtype == "PCM_16" and info.channels == 2 and info.samplerate == 48000,
          "16-bit stereo at 48000 Hz: %s %d %d" % (info.subtype, info.channels, info.samplerate))
    # One bar of content (2.0 s) and the two-second tail, in whole render blocks.
    check(4.0 <= info.frames / 48000.0 < 4.2, "one bar and the tail: %.3f s" % (info.frames / 48000.0))
    check(runner.call("getLivePadsExportProgress", []) == 1.0, "the progress then reads 1.0")
    check(log_line(runner).startswith("\u2705 Export Live Pads: "), "the log reports the export")

    mp3 = runner.call("exportLivePadsMp3", ["file://%s/c%%20d.mp3" % work, 128], timeout=120)
    check(mp3 == os.path.join(work, "c d.mp3") and os.path.getsize(mp3) > 1000, "the MP3 export writes its file")
    converted = runner.call("encodeWavToMp3", [address, "file://%s/e%%20f.mp3" % work], timeout=120)
    check(converted == "file://" + os.path.join(work, "e f.mp3"), "encodeWavToMp3 converts the export: %r" % converted)
    check(not [n for n in os.listdir(work) if n.endswith(".tmp")], "no temporary file is left behind")
    runner.call("clearPadMidi", [4, 0])


def project_midi(runner, work):
    for channel, pad in ((0, 2), (0, 5), (3, 2)):
        runner.call("injectDrumGrid", [channel, pad, ONE_BAR_KICK])
        check(wait_for_grid(runner, channel, pad), "a one-bar loop on channel %d, pad %d" % (channel, pad))
    channels = json.dumps([{"channel": 0, "instrumentId": 33, "instrumentName": "Baixo"},
                           {"channel": 3, "instrumentId": 0, "instrumentName": "Bateria Rock"}])

    first, second = os.path.join(work, "song.mid"), os.path.join(work, "again.mid")
    for path in (first, second):
        check(runner.call("exportProjectMidi", [path, 90, "6/8", channels]) == path, "exportProjectMidi answers its path")
    with open(first, "rb") as a, open(second, "rb") as b:
        check(a.read() == b.read(), "two exports of the same project give identical bytes")

    song = mido.MidiFile(first)
    check(song.type == 1 and song.ticks_per_beat == 480 and len(song.tracks) == 3, "a tempo track and two channel tracks")
    signatures = [m for m in song.tracks[0] if m.type == "time_signature"]
    check(len(signatures) == 1 and (signatures[0].numerator, signatures[0].denominator) == (6, 8), "time signature 6/8")
    tempos = [m.tempo for m in song.tracks[0] if m.type == "set_tempo"]
    check(tempos == [666666], "the tempo of 90 BPM: %r" % tempos)

    def note_ons(track):
        now, found = 0, []
        for message in track:
            now += message.time
            if message.type == "note_on" and message.velocity > 0:
                found.append((now, message.channel))
        return found

    names = {str(next((m.name for m in t if m.type == "track_name"), "")): t for t in song.tracks[1:]}
    bass, drums = names.get("Baixo"), names.get("Bateria Rock")
    check(bass is not None and drums is not None, "tracks named after their instruments: %r" % list(names))
    check([t for t, _ in note_ons(bass)] == [0, 2880], "rows 2 and 5 are one 6/8 bar (2880 ticks) apart")
    check([m.program for m in bass if m.type == "program_change"] == [33], "the bass keeps its program")
    check({c for _, c in note_ons(drums)} == {9}, "Bateria Rock plays on channel 10 (mido's 9)")
    check(not [m for m in drums if m.type == "program_change"], "the drum track has no program change")


def main():
    runner = Runner([sys.argv[1]])
    work = tempfile.mkdtemp(prefix="halvorin-studio-exports.")
    try:
        controller_rows(runner)
        pad_edit_rows(runner)
        live_pads_exports(runner, work)
        project_midi(runner, work)
    finally:
        runner.finish()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
