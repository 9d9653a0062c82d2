# Turns the bridge script into a C++ source at build time so the program carries it inside.
# Inputs: SCRIPT (the .js file), OUTPUT (the .cpp to write).
file(READ "${SCRIPT}" content)
string(FIND "${content}" ")QORJS\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "bridge script contains the raw-string delimiter )QORJS\"")
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated from qor_bridge.js at build time; edit that file instead.\n#include \"bridge/BridgeScript.h\"\n\nnamespace qorbridge\n{\nconst char* bridgeScriptSource()\n{\n    return R\"QORJS(${content})QORJS\";\n}\n} // namespace qorbridge\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
