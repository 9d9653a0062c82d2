# Shared settings of the project's scripts (sourced, not run).
export HALVORIN_BUILD="${HALVORIN_BUILD:-$here/build}"
# One fixed compiler cache for every build of this machine; JUCE uses __DATE__/__TIME__, which
# would otherwise defeat it.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/halvorin-ccache}"
export CCACHE_SLOPPINESS=time_macros
# Paths below the checkout are hashed relative to it, so every clone (CI's among them) shares hits.
export CCACHE_BASEDIR="$here"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
