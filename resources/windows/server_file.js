// Custom actions of Kelvaron's installer (resources/windows/kelvaron.wxs)
// for server.txt, the file beside kelvaron.exe that names the SNTP server
// and that the user may edit. Each runs deferred, as the system, with the
// installation folder (ending in a backslash) as its CustomActionData.
// Return value 1: success.

function installFolder() {
    return Session.Property("CustomActionData");
}

// After the files are installed: server.txt from the default where there
// is none (an edited one stays).
function makeServerFile() {
    var fso = new ActiveXObject("Scripting.FileSystemObject");
    var folder = installFolder();
    if (!fso.FileExists(folder + "server.txt")) {
        fso.CopyFile(folder + "server.default.txt", folder + "server.txt");
    }
    return 1;
}

function contents(fso, path) {
    if (fso.GetFile(path).Size == 0) return "";
    var stream = fso.OpenTextFile(path, 1, false, 0);  // reading, ANSI
    var text = stream.ReadAll();
    stream.Close();
    return text;
}

// Before the files are removed: server.txt goes while it is the same as
// the default, byte for byte; an edited one stays.
function removeUnchangedServerFile() {
    var fso = new ActiveXObject("Scripting.FileSystemObject");
    var folder = installFolder();
    var server = folder + "server.txt", standard = folder + "server.default.txt";
    if (fso.FileExists(server) && fso.FileExists(standard) &&
        fso.GetFile(server).Size == fso.GetFile(standard).Size &&
        contents(fso, server) == contents(fso, standard)) {
        fso.DeleteFile(server, true);
    }
    return 1;
}
