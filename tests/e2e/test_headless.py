"""The headless runner answers a short script through the same routing as the web view."""
import json
import os
import subprocess
import sys

from harness import check, test_env

runner = sys.argv[1]
script = "\n".join([
    '{"id":1,"fn":"qor_ping","args":["hi"]}',
    '{"id":2,"fn":"qor_log","args":["from the script"]}',
    'this is not json',
    '{"sleep":300}',
    '{"id":3,"fn":"qor_call","args":["noSuchCommand",[]]}',
    '{"id":4,"fn":"qor_call","args":[]}',
    '{"id":"five","fn":"qor_call","args":["getEngineLog"]}',
    '{"id":6,"fn":"qor_ping"}',
    '{"id":7,"fn":"qor_ping","args":"x"}',
]) + "\n"

proc = subprocess.run([runner], input=script, capture_output=True, text=True, timeout=60, env=test_env())
print(proc.stdout)
print(proc.stderr, file=sys.stderr)
check(proc.returncode == 0, "exit code 0")

replies = [json.loads(line) for line in proc.stdout.splitlines() if line.strip()]
by_id = {r["id"]: r["result"] for r in replies if "id" in r}
errors = [r["error"] for r in replies if "error" in r]
check(by_id.get(1) == "pong: hi", "ping answered")
check(by_id.get(2) is True, "log answered true")
check("from the script" in proc.stderr, "log text on standard error")
check(by_id.get(3) == {"__unhandled": True}, "unknown command is unhandled")
check(3 in by_id and 4 in by_id and by_id[4] is None, "empty qor_call completes with void")
check("five" in by_id, "ids of any JSON kind are echoed")
check(by_id.get(6) == "pong: ", "a call without args runs with none")
check(len(errors) == 2 and 7 not in by_id, "malformed line and non-array args reported, run continued")

# The export commands run on workers and answer from there: with no source to convert and no pad
# with notes they answer an empty text, and touch no file.
workers = ["encodeWavToMp3", "exportLivePadsWav", "exportLivePadsMp3"]
missing = "/nonexistent-halvorin/a b"
run = subprocess.run([runner], input="".join(
    json.dumps({"id": i, "fn": "qor_call", "args": [name, ["file:///nonexistent-halvorin/a%20b/x.wav",
                                                           missing + "/out.mp3"]]}) + "\n"
    for i, name in enumerate(workers)), capture_output=True, text=True, timeout=60, env=test_env())
answers = {r["id"]: r["result"] for r in map(json.loads, run.stdout.splitlines()) if "id" in r}
for i, name in enumerate(workers):
    check(answers.get(i) == "", "%s answers an empty text (got %r)" % (name, answers.get(i)))
check(not os.path.exists(missing), "no export created a folder")

# The runner starts the engines with the program's own start-up code: on a reachable JACK server
# the device opens and the log says so; with no server it says why and the program keeps going.
# The device it opened is named in the engine log's diagnostics and on standard error.
READY = "\u2705 QOR Engine Ready (Desktop \u2014 saida estereo"
# ALSA configurations that replace the machine's own, so sound cards and the user's settings
# play no part: a default device that plays into nothing stands in for a desktop's sound server
# (which takes over ALSA's default); an empty one offers no device at all.
NULL_ALSA_DEFAULT = "pcm.!default {\n    type null\n}\n"
NO_ALSA_DEVICE = ""


def engine_log(extra_env, alsa_config=None):
    env = test_env(**extra_env)
    if alsa_config is not None:
        env["ALSA_CONFIG_PATH"] = os.path.join(env["HOME"], "alsa.conf")
        with open(env["ALSA_CONFIG_PATH"], "w") as stream:
            stream.write(alsa_config)
    run = subprocess.run([runner], input='{"id":1,"fn":"qor_call","args":["getEngineLog",[]]}\n'
                         '{"id":2,"fn":"qor_ping","args":["still here"]}\n',
                         capture_output=True, text=True, timeout=60, env=env)
    replies = {r["id"]: r["result"] for r in map(json.loads, run.stdout.splitlines()) if "id" in r}
    return run.returncode, replies, run.stderr


no_jack = {"JACK_DEFAULT_SERVER": "halvorin-no-such-server", "JACK_NO_START_SERVER": "1"}
jack_up = subprocess.run(["jack_lsp"], capture_output=True, timeout=10).returncode == 0
if jack_up:
    code, replies, stderr = engine_log({})
    check(code == 0 and replies[1].startswith(READY), "start-up opened the JACK device and logged the ready line")
    check("Dispositivo de \u00c1udio: system (JACK)\n" in replies[1], "the diagnostics name the JACK device")
    check("\U0001f50a Sa\u00edda de \u00e1udio aberta: system (JACK)" in stderr, "standard error names it at start-up")
    # JUCE lists ALSA first; a running JACK server is still the one chosen.
    code, replies, stderr = engine_log({}, NULL_ALSA_DEFAULT)
    check(replies[1].startswith(READY) and "system (JACK)\n" in replies[1],
          "a running JACK server wins over a working ALSA default")

code, replies, stderr = engine_log(no_jack, NULL_ALSA_DEFAULT)
check(code == 0 and replies[1].startswith(READY), "without JACK, ALSA's default device opens")
check("(ALSA)\n" in replies[1].split("Dispositivo de \u00c1udio: ")[1] and "(ALSA)" in stderr.split("aberta: ")[1],
      "and the logs name ALSA's default device")

code, replies, stderr = engine_log(no_jack, NO_ALSA_DEVICE)
check(code == 0 and replies[1].startswith("\u274c Desktop: falha ao abrir a saida de audio: "),
      "without a server the failure line is logged")
check("Dispositivo de \u00c1udio: nenhum\n" in replies[1], "the diagnostics say no device is open")
check(replies[1].split("\n")[0] in stderr, "standard error carries the failure line")
check(replies.get(2) == "pong: still here", "and the program keeps running")
