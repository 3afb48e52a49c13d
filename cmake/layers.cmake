# The engine's folders as one-way layers, bottom up: each folder names the
# folders directly below it that it uses. A folder may include and link what
# lies below it, directly or further down, and nothing else: never a folder
# above it, never one beside it. The top-level build links the libraries in
# this order, and the layering test (cmake/check_includes.cmake) checks every
# include against it. Folders outside these layers (tests, bench, demo,
# assets, fuzz) may include anything.
set(ENGINE_LAYERS platform compat memory runtime fixelgl media engine3d net pathfind program game)
set(ENGINE_LAYER_BELOW_platform "")
set(ENGINE_LAYER_BELOW_compat "")    # the HawkNL stand-in, beside platform
set(ENGINE_LAYER_BELOW_memory platform)
set(ENGINE_LAYER_BELOW_runtime memory)
set(ENGINE_LAYER_BELOW_fixelgl runtime)
set(ENGINE_LAYER_BELOW_media fixelgl)
set(ENGINE_LAYER_BELOW_engine3d media)
set(ENGINE_LAYER_BELOW_net runtime compat)
set(ENGINE_LAYER_BELOW_pathfind runtime)
set(ENGINE_LAYER_BELOW_program engine3d net pathfind)
set(ENGINE_LAYER_BELOW_game program)

# out_var = every folder below `layer`, directly or further down.
function(engine_layers_below layer out_var)
  set(result "")
  set(pending ${ENGINE_LAYER_BELOW_${layer}})
  while(pending)
    list(POP_FRONT pending next)
    if(NOT next IN_LIST result)
      list(APPEND result ${next})
      list(APPEND pending ${ENGINE_LAYER_BELOW_${next}})
    endif()
  endwhile()
  set(${out_var} ${result} PARENT_SCOPE)
endfunction()
