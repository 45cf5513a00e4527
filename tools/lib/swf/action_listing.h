// Assembles a readable listing of movie actions into the action records a movie file holds, for the
// movie descriptions and for tests. One action a line; '#' or ';' starts a comment:
//   push ITEM ...        numbers, "text", true, false, null, undefined
//   pop  dup  not  add  sub  mul  div  mod  eq  lt  return
//   getvar  setvar  local  getmember  setmember  callfunc  callmethod
//   label NAME  jump NAME  if NAME
//   function NAME [PARAM ...]   (NAME "-" for a function value pushed on the stack) ... end
// The records come without the end action of a block.
#pragma once

#include <string>

// False with "line N: reason" when the listing does not assemble.
bool assembleActions(const std::string& listing, std::string& code, std::string& error);
