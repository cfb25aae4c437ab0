#!/usr/bin/python3
"""OpenSSH fixture: sshd on 127.0.0.1.

    /usr/bin/python3 scripts/servers/sshd_server.py --port-file F --dir WORK --user U --password P
        [--authorized-key KEY.pub] [--data-dir DIR] [--host-key FILE]

As root: the user U exists only inside a private mount namespace (copies of /etc/passwd and
/etc/shadow are bound over the real ones), so both password and public-key logins work without
touching the machine's users; --data-dir is handed to that user (chown).
As any other user: sshd runs as that user, who is the only one it can log in, and only with the
authorized key (reading password hashes needs root). U must then be the invoking user's name; the
password is ignored. The host key is generated in WORK unless --host-key names one.
"""
import argparse
import os
import pwd
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixturelib  # noqa: E402

UID = 4242
SSHD = "/usr/sbin/sshd"  # an absolute path: sshd re-executes itself


def let_user_through(path):
    """The test user must reach its files: add the search bit to every folder above them."""
    path = os.path.dirname(os.path.abspath(path))
    while path != "/":
        mode = os.stat(path).st_mode
        if not mode & 0o001:
            os.chmod(path, (mode & 0o7777) | 0o001)
        path = os.path.dirname(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--authorized-key")
    parser.add_argument("--data-dir")
    parser.add_argument("--host-key")
    args = parser.parse_args()
    fixturelib.install()
    if not os.access(SSHD, os.X_OK):
        fixturelib.fail("sshd_server.py needs OpenSSH's server %s: apt-get install openssh-server "
                        "openssh-sftp-server" % SSHD)
    as_root = os.geteuid() == 0
    me = pwd.getpwuid(os.geteuid()).pw_name
    if not as_root and args.user != me:
        fixturelib.fail("sshd_server.py: not running as root, sshd can only log in the invoking "
                        "user '%s' (asked for '%s')" % (me, args.user))

    work = os.path.abspath(args.dir)
    os.makedirs(work, exist_ok=True)
    home = os.path.join(work, "home")
    if args.data_dir:
        os.makedirs(args.data_dir, exist_ok=True)
    if as_root:
        os.makedirs(home, exist_ok=True)
        os.makedirs("/run/sshd", exist_ok=True)
        os.chown(home, UID, UID)
        if args.data_dir:
            os.chown(args.data_dir, UID, UID)
        let_user_through(home)
        if args.data_dir:
            let_user_through(args.data_dir)

    host_key = args.host_key or os.path.join(work, "host_key")
    if not os.path.exists(host_key):
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", host_key], check=True)
    authorized = os.path.join(work, "authorized_keys")
    if args.authorized_key:
        shutil.copyfile(args.authorized_key, authorized)
    else:
        open(authorized, "w").close()
    os.chmod(authorized, 0o644)

    if as_root:
        write_user_files(work, args.user, args.password, home)
    serve(args.port_file, work, host_key, authorized, as_root)


def write_user_files(work, user, password, home):
    """Copies of /etc/passwd and /etc/shadow with the test user added."""
    password_hash = subprocess.run(["openssl", "passwd", "-6", "-stdin"], input=password,
                                   capture_output=True, text=True, check=True).stdout.strip()
    with open("/etc/passwd") as f:
        passwd = f.read().rstrip("\n") + "\n"
    with open("/etc/shadow") as f:
        shadow = f.read().rstrip("\n") + "\n"
    passwd += "%s:x:%d:%d::%s:/bin/sh\n" % (user, UID, UID, home)
    shadow += "%s:%s:19000:0:99999:7:::\n" % (user, password_hash)
    for name, text in (("passwd", passwd), ("shadow", shadow)):
        with open(os.path.join(work, name), "w") as f:
            f.write(text)
    os.chmod(os.path.join(work, "shadow"), 0o600)


def serve(port_file, work, host_key, authorized, as_root):
    config = os.path.join(work, "sshd_config")
    log = open(os.path.join(work, "sshd.log"), "a")
    for _ in range(5):  # the port may be taken between choosing and binding it
        port = fixturelib.free_port()
        with open(config, "w") as f:
            f.write("\n".join([
                "Port %d" % port,
                "ListenAddress 127.0.0.1",
                "HostKey " + os.path.abspath(host_key),
                "PidFile " + os.path.join(work, "sshd.pid"),
                "AuthorizedKeysFile " + authorized,
                "StrictModes no",
                "PasswordAuthentication %s" % ("yes" if as_root else "no"),
                "PubkeyAuthentication yes",
                "KbdInteractiveAuthentication no",
                "PermitRootLogin prohibit-password",
                "UsePAM no",
                "MaxStartups 64",
                "Subsystem sftp internal-sftp",
                "",
            ]))
        if as_root:
            script = ("mount --bind %s /etc/passwd && mount --bind %s /etc/shadow && "
                      "exec %s -D -e -f %s") % (
                          os.path.join(work, "passwd"), os.path.join(work, "shadow"), SSHD, config)
            command = ["unshare", "-m", "--propagation", "private", "sh", "-c", script]
        else:
            command = [SSHD, "-D", "-e", "-f", config]
        process = subprocess.Popen(command, stdout=log, stderr=log)
        fixturelib.on_exit(lambda p=process: fixturelib.stop_process(p))
        if fixturelib.wait_for_port(port, process):
            fixturelib.write_port_file(port_file, port)
            process.wait()
            return
        fixturelib.stop_process(process)
    with open(os.path.join(work, "sshd.log")) as f:
        tail = f.read()[-600:]
    fixturelib.fail("sshd did not start:\n" + tail)


if __name__ == "__main__":
    fixturelib.run(main)
