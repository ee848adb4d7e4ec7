"""What the overlay's web process keeps while its sprite is in use all day:
clip after clip, each with its sound, on the real program. Every clip and
every sound gets a media pipeline of its own, whose threads come and go; the
memory they free must be found again by the next ones, or a companion that
runs from login to shutdown only grows."""
from __future__ import annotations

import json
from pathlib import Path

import pytest

from desktop import web_process
from harness import wait_for
from test_overlay import SPRITE_WITH_SOUND, WALK_SOUND, WALK_WITH_SOUND
from test_sprite import desktop, overlay, standin  # noqa: F401  (the fixtures)

# glibc reserves each malloc heap but the main one as a block of 64 MiB on a
# 64 MiB boundary and opens it as it fills; the rest of the block stays
# inaccessible. Memory freed in a heap stays with that heap's arena, so the
# number of arenas bounds what freed memory the process can hold on to. An
# arena that outgrows its block goes on in another one, whose header names
# the arena it belongs to.
HEAP_BLOCK = 64 << 20


def heap_blocks(pid: int) -> list[int]:
    """Where the process's malloc heaps besides the main one start, read from its memory map."""
    regions = []
    for line in Path(f"/proc/{pid}/maps").read_text().splitlines():
        f = line.split()
        lo, hi = (int(x, 16) for x in f[0].split("-"))
        regions.append((lo, hi, f[1], f[5] if len(f) > 5 else ""))
    starts = []
    for i, (lo, hi, perm, name) in enumerate(regions):
        if name or lo % HEAP_BLOCK or not perm.startswith("rw"):
            continue
        end = hi
        if i + 1 < len(regions):
            nlo, nhi, nperm, nname = regions[i + 1]
            if nlo == hi and nperm.startswith("---") and not nname:
                end = nhi
        if end - lo == HEAP_BLOCK:
            starts.append(lo)
    return starts


def malloc_heaps(pid: int) -> int:
    """The process's malloc heaps besides the main one."""
    return len(heap_blocks(pid))


def malloc_arenas(pid: int) -> int:
    """The process's malloc arenas besides the main one: the heaps whose header
    (its first word: the arena's address) names an arena inside the heap itself."""
    arenas = 0
    with open(f"/proc/{pid}/mem", "rb") as mem:
        for lo in heap_blocks(pid):
            mem.seek(lo)
            owner = int.from_bytes(mem.read(8), "little")
            arenas += lo <= owner < lo + HEAP_BLOCK
    return arenas


# The sprite with its sounds, then a switch of action every 700 ms through all
# the sprite's actions.
SWITCHING = """
const S = await window.__velkamoSprites();
""" + SPRITE_WITH_SOUND + """
rt.setPositionPx(0, -innerHeight / 2 + 100);
await rt.load(manifest);
const actions = Object.keys(manifest.actions);
window.__switches = 0;
(async () => {
  for (let i = 0; i < %d; i++) {
    rt.play(actions[(i + 1) %% actions.length]);
    window.__switches++;
    await new Promise((r) => setTimeout(r, 700));
  }
  window.__done = true;
})();
return actions.length;
"""


def test_clip_and_sound_switches_keep_the_web_process_to_few_malloc_arenas(overlay, standin):
    app = overlay
    web = web_process(app.proc.pid)
    assert web
    manifest = standin.get("/api/sprite/mochi/manifest")
    assert manifest.get("sfx"), "the sample sprite has sounds"
    switches = 120
    actions = app.eval(SWITCHING % (json.dumps(manifest), switches), timeout=120)
    assert actions > 10
    wait_for(lambda: app.eval("return window.__done === true", timeout=60), timeout=300, interval=1,
             what=f"{switches} switches of action")
    status = app.eval("return [window.__switches, document.querySelectorAll('audio, video').length]")
    # Each of the clips and sounds ran on threads of its own. With an arena for
    # (nearly) every thread that ever allocated, the process held dozens of
    # them after this, each keeping several MiB it had freed; two at most
    # (the main one and one more) keep that bounded whatever the number of
    # cores.
    arenas = malloc_arenas(web)
    print("switches, media elements:", status, "malloc arenas besides the main one:", arenas,
          "in", malloc_heaps(web), "heaps")
    assert arenas <= 1, arenas


def launched_with(launch, standin, name: str, value: str | None):
    """The program with the user's own setting of `name` (none for None), its
    sprite renderers ready, and its overlay's web process."""
    env = {"VELKAMO_TEST_SERVICE_BASE": standin.api}
    if value is not None:
        env[name] = value
    app = launch(env=env)
    wait_for(lambda: app.eval("return !!window.__velkamoSprites"), timeout=20, what="sprite renderers")
    web = web_process(app.proc.pid)
    assert web
    return app, web


def painting_threads(pid: int) -> dict[str, int]:
    """The engine's painting threads in the process, by name (CPU and GPU workers)."""
    names: dict[str, int] = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            name = (task / "comm").read_text().strip()
        except OSError:
            continue  # a thread that just ended
        if name.startswith("Skia"):
            names[name] = names.get(name, 0) + 1
    return names


# Painted through GL, each of the engine's GPU painting threads keeps a texture
# cache that nothing bounds; on the CPU there is none. The user's own setting
# of the engine's switch wins.
@pytest.mark.parametrize("setting, gpu_painting", [(None, False), ("0", True)])
def test_the_overlay_paints_on_the_cpu_unless_the_user_says_otherwise(launch, standin, setting, gpu_painting):
    _, web = launched_with(launch, standin, "WEBKIT_SKIA_ENABLE_CPU_RENDERING", setting)
    def threads_with(name):
        threads = painting_threads(web)
        return threads if threads.get(name) else None

    # The page has painted its first frames by the time its painting threads exist.
    threads = wait_for(lambda: threads_with("SkiaCPUWorker"), timeout=30, what="the engine's painting threads")
    if gpu_painting:
        wait_for(lambda: threads_with("SkiaGPUWorker"), timeout=30, what="GPU painting threads")
    else:
        assert "SkiaGPUWorker" not in threads, threads


def sound_outputs(pid: int) -> set[str]:
    """The media framework's sound output plugins loaded into the process, from its memory map."""
    maps = Path(f"/proc/{pid}/maps").read_text()
    return {name for name in ("openal", "pulseaudio", "alsa", "jack", "oss4", "ossaudio") if f"/libgst{name}.so" in maps}


# Without a sound server or card the framework's OpenAL sink played the sounds
# into nothing and kept a copy of what every query it answered asked about;
# the program ranks it out, and the user's own ranking wins (300 puts it above
# every other output, so the machine's sound does not decide the case).
@pytest.mark.parametrize("ranks, openal", [(None, False), ("openalsink:300", True)])
def test_sounds_pass_the_openal_sink_by_unless_the_user_ranks_it(launch, standin, ranks, openal):
    app, web = launched_with(launch, standin, "GST_PLUGIN_FEATURE_RANK", ranks)
    manifest = standin.get("/api/sprite/mochi/manifest")
    app.eval(WALK_WITH_SOUND % json.dumps(manifest), timeout=60)
    first = wait_for(lambda: (lambda s: s if s and s["t"] > 0 else None)(app.eval(WALK_SOUND)), timeout=30,
                     what="the walk's sound playing")
    if openal:
        wait_for(lambda: "openal" in sound_outputs(web), timeout=30, what="the OpenAL sink taken")
        return
    # Ranked out, the sink leaves no gap: the walk's sound plays on.
    wait_for(lambda: app.eval(WALK_SOUND)["t"] > first["t"] + 0.3, timeout=30, what="the walk's sound going on")
    outputs = sound_outputs(web)
    assert "openal" not in outputs, outputs
