# Checks of the stand-ins themselves, where no other suite covers them.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
find_program(ORVEN_NODE_FOR_PEERS node REQUIRED)
add_test(NAME shop_service_peer
  COMMAND ${ORVEN_NODE_FOR_PEERS} --test ${CMAKE_CURRENT_LIST_DIR}/shop_service/shop_service.test.mjs)
set_tests_properties(shop_service_peer PROPERTIES TIMEOUT 120)
