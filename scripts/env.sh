# Shared settings of the project's scripts (sourced, not run).
export HALVORIN_BUILD="${HALVORIN_BUILD:-$here/build}"
# One fixed compiler cache for every build of this machine; JUCE uses __DATE__/__TIME__, which
# would otherwise defeat it.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/halvorin-ccache}"
export CCACHE_SLOPPINESS=time_macros
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
