// The parts of a path as text, without asking the file system: the directory that holds it,
// its last component, that component's extension, and the join of a directory and a name.
//
// Promises: a path is split at its last "/". The directory part of a bare name is "." (the
// current directory), of a name in the root "/", and a run of "/" before the name is dropped
// ("a//b" lies in "a"); a path that ends in "/" has an empty last component and lies in what
// comes before that "/". The extension is the last "." of the last component and what
// follows it. JoinPath puts exactly one "/" between a directory and a name, and an empty
// directory leaves the name as it is, relative to the current directory, never to the root.
// Needs: nothing; nothing here touches the file system.
#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// What follows the last "/": the whole path when it has none, "" when it ends in "/".
std::string_view FileNamePart(std::string_view path);

// The directory that holds the last component: "." when there is no "/", "/" for the root.
std::string DirectoryPart(std::string_view path);

// The path with its last component replaced by name, in the same directory as it was
// written ("a" gives name, "dir/a" gives "dir/" + name).
std::string ReplaceFileName(std::string_view path, std::string_view name);

// The path less the extension of its last component ("dir.d/a.b" gives "dir.d/a"; "dir.d/a"
// stays as it is).
std::string_view WithoutExtension(std::string_view path);

// directory + "/" + name with one "/" between them; name alone when directory is empty.
std::string JoinPath(std::string_view directory, std::string_view name);

}  // namespace tarnel
