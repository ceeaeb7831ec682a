<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>platform</name>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Yes</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;No</translation>
    </message>
    <message>
        <source>the password key is kept in the desktop keyring (Secret Service).</source>
        <translation>the password key is kept in the desktop keyring (Secret Service).</translation>
    </message>
    <message>
        <source>no keyring is asked</source>
        <translation>no keyring is asked</translation>
    </message>
    <message>
        <source>the desktop keyring is no longer usable (%1); the password key is kept in %2.</source>
        <translation>the desktop keyring is no longer usable (%1); the password key is kept in %2.</translation>
    </message>
    <message>
        <source>no desktop keyring is usable (%1); the password key is kept in %2.</source>
        <translation>no desktop keyring is usable (%1); the password key is kept in %2.</translation>
    </message>
    <message>
        <source>the password key was moved from %1 into the desktop keyring.</source>
        <translation>the password key was moved from %1 into the desktop keyring.</translation>
    </message>
    <message>
        <source>remove it (rm %1) and type the password again</source>
        <translation>remove it (rm %1) and type the password again</translation>
    </message>
    <message>
        <source>The key file %1 can be used by other users (its mode is %2). Make it private: chmod 600 %3</source>
        <translation>The key file %1 can be used by other users (its mode is %2). Make it private: chmod 600 %3</translation>
    </message>
    <message>
        <source>The key file %1 belongs to another account (user id %2). Give it back to yours (sudo chown %3 %4) or %5.</source>
        <translation>The key file %1 belongs to another account (user id %2). Give it back to yours (sudo chown %3 %4) or %5.</translation>
    </message>
    <message>
        <source>The key file %1 is empty. To start afresh, %2.</source>
        <translation>The key file %1 is empty. To start afresh, %2.</translation>
    </message>
    <message>
        <source>The key file %1 is damaged: it holds %2 bytes instead of 32. To start afresh, %3; a password stored with it cannot be restored.</source>
        <translation>The key file %1 is damaged: it holds %2 bytes instead of 32. To start afresh, %3; a password stored with it cannot be restored.</translation>
    </message>
    <message>
        <source>The key file %1 is not a regular file (a link, folder, device or pipe is in its place). Put the key file itself there, or %2.</source>
        <translation>The key file %1 is not a regular file (a link, folder, device or pipe is in its place). Put the key file itself there, or %2.</translation>
    </message>
    <message>
        <source>The key file %1 cannot be read: %2. Make it readable for you: chmod 600 %3</source>
        <translation>The key file %1 cannot be read: %2. Make it readable for you: chmod 600 %3</translation>
    </message>
    <message>
        <source>The folder of the key file, %1, cannot be used: %2. Make it a folder you can write to: mkdir -p %3 &amp;&amp; chmod 700 %3</source>
        <translation>The folder of the key file, %1, cannot be used: %2. Make it a folder you can write to: mkdir -p %3 &amp;&amp; chmod 700 %3</translation>
    </message>
    <message>
        <source>The key file %1 cannot be written: %2. Make room on the disk or fix what the message names, then type the password again.</source>
        <translation>The key file %1 cannot be written: %2. Make room on the disk or fix what the message names, then type the password again.</translation>
    </message>
    <message>
        <source>The encryption library (libsodium) could not start, so the key file %1 cannot be used. Check the installation of libsodium.</source>
        <translation>The encryption library (libsodium) could not start, so the key file %1 cannot be used. Check the installation of libsodium.</translation>
    </message>
    <message>
        <source>no answer</source>
        <translation>no answer</translation>
    </message>
    <message>
        <source>no session bus: </source>
        <translation>no session bus: </translation>
    </message>
    <message>
        <source>no keyring service: </source>
        <translation>no keyring service: </translation>
    </message>
    <message>
        <source>the keyring did not search: </source>
        <translation>the keyring did not search: </translation>
    </message>
    <message>
        <source>no default keyring: </source>
        <translation>no default keyring: </translation>
    </message>
    <message>
        <source>the keyring is locked</source>
        <translation>the keyring is locked</translation>
    </message>
    <message>
        <source>the keyring did not take the key: </source>
        <translation>the keyring did not take the key: </translation>
    </message>
    <message>
        <source>no session bus</source>
        <translation>no session bus</translation>
    </message>
    <message>
        <source>the keyring did not answer within %1 ms</source>
        <translation>the keyring did not answer within %1 ms</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Ошибка иницилизации Winsock</source>
        <translation>The socket layer could not start</translation>
    </message>
</context>
<context>
    <name>session</name>
    <message>
        <source>certificate has expired</source>
        <translation>certificate expired</translation>
    </message>
    <message>
        <source>certificate is not yet valid</source>
        <translation>certificate not valid yet</translation>
    </message>
    <message>
        <source>self-signed certificate</source>
        <translation>self-signed certificate</translation>
    </message>
    <message>
        <source>self signed certificate</source>
        <translation>self-signed certificate</translation>
    </message>
    <message>
        <source>self-signed certificate in certificate chain</source>
        <translation>self-signed certificate in the chain</translation>
    </message>
    <message>
        <source>self signed certificate in certificate chain</source>
        <translation>self-signed certificate in the chain</translation>
    </message>
    <message>
        <source>unable to get local issuer certificate</source>
        <translation>certificate issuer unknown</translation>
    </message>
    <message>
        <source>unable to get issuer certificate</source>
        <translation>certificate issuer unknown</translation>
    </message>
    <message>
        <source>unable to verify the first certificate</source>
        <translation>certificate issuer unknown</translation>
    </message>
    <message>
        <source>hostname mismatch</source>
        <translation>certificate issued for another name</translation>
    </message>
    <message>
        <source>Hostname mismatch</source>
        <translation>certificate issued for another name</translation>
    </message>
    <message>
        <source>IP address mismatch</source>
        <translation>certificate issued for another address</translation>
    </message>
    <message>
        <source>certificate revoked</source>
        <translation>certificate revoked</translation>
    </message>
    <message>
        <source>certificate not trusted</source>
        <translation>certificate not trusted</translation>
    </message>
    <message>
        <source>certificate verify failed</source>
        <translation>certificate not trusted</translation>
    </message>
    <message>
        <source>wrong version number</source>
        <translation>the server does not speak TLS on this port</translation>
    </message>
    <message>
        <source>unsupported protocol</source>
        <translation>no TLS version in common with the server</translation>
    </message>
    <message>
        <source>tlsv1 alert protocol version</source>
        <translation>no TLS version in common with the server</translation>
    </message>
    <message>
        <source>no protocols available</source>
        <translation>no TLS version in common with the server</translation>
    </message>
    <message>
        <source>sslv3 alert handshake failure</source>
        <translation>the server refused the TLS handshake</translation>
    </message>
    <message>
        <source>the server closed the connection</source>
        <translation>the server closed the connection</translation>
    </message>
    <message>
        <source>unexpected eof while reading</source>
        <translation>the server closed the connection</translation>
    </message>
    <message>
        <source>TLS failure</source>
        <translation>TLS failure</translation>
    </message>
    <message>
        <source>connection refused</source>
        <translation>connection refused</translation>
    </message>
    <message>
        <source>no route to host</source>
        <translation>no route to host</translation>
    </message>
    <message>
        <source>network unreachable</source>
        <translation>network unreachable</translation>
    </message>
    <message>
        <source>the network is down</source>
        <translation>the network is down</translation>
    </message>
    <message>
        <source>the host is down</source>
        <translation>the host is down</translation>
    </message>
    <message>
        <source>the connection was reset</source>
        <translation>the connection was reset</translation>
    </message>
    <message>
        <source>the connection was aborted</source>
        <translation>the connection was aborted</translation>
    </message>
    <message>
        <source>the connection timed out</source>
        <translation>the connection timed out</translation>
    </message>
    <message>
        <source>address not available</source>
        <translation>address not available</translation>
    </message>
    <message>
        <source>connection not permitted</source>
        <translation>connection not permitted</translation>
    </message>
    <message>
        <source>not connected</source>
        <translation>not connected</translation>
    </message>
    <message>
        <source>too many open files</source>
        <translation>too many open files</translation>
    </message>
    <message>
        <source>out of memory</source>
        <translation>out of memory</translation>
    </message>
    <message>
        <source>error %1</source>
        <translation>error %1</translation>
    </message>
    <message>
        <source>Ошибка: %1</source>
        <translation>code %1</translation>
    </message>
    <message>
        <source>Ошибка TLS: %1</source>
        <translation>TLS error: %1</translation>
    </message>
    <message>
        <source>сервер отказал в STLS</source>
        <translation>the server refused STLS</translation>
    </message>
    <message>
        <source>Сервер закрыл соединение</source>
        <translation>The server closed the connection</translation>
    </message>
    <message>
        <source>Ошибка иницилизации Winsock</source>
        <translation>The socket layer could not start</translation>
    </message>
    <message>
        <source>Команда не отправлена: слишком длинная</source>
        <translation>Command not sent: too long</translation>
    </message>
    <message>
        <source>Команда не отправлена: недопустимый символ (CR, LF или NUL)</source>
        <translation>Command not sent: a forbidden character (CR, LF or NUL)</translation>
    </message>
    <message>
        <source>Ответ сервера на %1 длиннее предела (%2 байт); соединение закрыто</source>
        <translation>The server&apos;s answer to %1 is longer than the limit (%2 bytes); the connection is closed</translation>
    </message>
    <message>
        <source>Приветствие сервера длиннее предела (%1 байт); соединение закрыто</source>
        <translation>The server&apos;s greeting is longer than the limit (%1 bytes); the connection is closed</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>TLS failed: %1 (%2)</source>
        <translation>TLS failed: %1 (%2)</translation>
    </message>
    <message>
        <source>the server refused STLS</source>
        <translation>the server refused STLS</translation>
    </message>
    <message>
        <source>TLS failed: %1</source>
        <translation>TLS failed: %1</translation>
    </message>
    <message>
        <source>защита ещё не известна</source>
        <translation>protection not known yet</translation>
    </message>
    <message>
        <source>%1, сертификат проверен</source>
        <translation>%1, certificate verified</translation>
    </message>
    <message>
        <source>%1, сертификат принят вами (закреплён)</source>
        <translation>%1, certificate accepted by you (pinned)</translation>
    </message>
    <message>
        <source>без шифрования</source>
        <translation>unencrypted</translation>
    </message>
    <message>
        <source>без шифрования, пароль передан открытым текстом</source>
        <translation>unencrypted, the password went in clear text</translation>
    </message>
    <message>
        <source>Сеанс: %1</source>
        <translation>Session: %1</translation>
    </message>
    <message>
        <source>Прошлый сеанс: %1</source>
        <translation>Last session: %1</translation>
    </message>
</context>
<context>
    <name>settings</name>
    <message>
        <source>%1 is a symbolic link; nothing is written through one</source>
        <translation>%1 is a symbolic link; nothing is written through one</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 is not a folder</translation>
    </message>
    <message>
        <source>the folder %1 belongs to another user</source>
        <translation>the folder %1 belongs to another user</translation>
    </message>
    <message>
        <source>the folder %1 may be written by others than its owner (mode %2)</source>
        <translation>the folder %1 may be written by others than its owner (mode %2)</translation>
    </message>
    <message>
        <source>%1 is not a regular file</source>
        <translation>%1 is not a regular file</translation>
    </message>
    <message>
        <source>the stored password cannot be restored here for this server and user; it stays in %1 until a new one is typed.</source>
        <translation>the stored password cannot be restored here for this server and user; it stays in %1 until a new one is typed.</translation>
    </message>
    <message>
        <source>The password was not saved.

%1

The other settings were saved; the password stored before was left as it was.</source>
        <translation>The password was not saved.

%1

The other settings were saved; the password stored before was left as it was.</translation>
    </message>
    <message>
        <source>cannot be read (%1)</source>
        <translation>cannot be read (%1)</translation>
    </message>
    <message>
        <source>is not a regular file</source>
        <translation>is not a regular file</translation>
    </message>
    <message>
        <source>is larger than %1 bytes</source>
        <translation>is larger than %1 bytes</translation>
    </message>
    <message>
        <source>the settings file %1 %2; the default settings are used.</source>
        <extracomment>%2 says what is wrong with the file: &quot;cannot be read (...)&quot;, &quot;is not a regular file&quot;, &quot;is larger than ... bytes&quot;.</extracomment>
        <translation>the settings file %1 %2; the default settings are used.</translation>
    </message>
    <message>
        <source>no host</source>
        <translation>no host</translation>
    </message>
    <message>
        <source>the port &apos;%1&apos; is not a number from 1 to 65535</source>
        <translation>the port &apos;%1&apos; is not a number from 1 to 65535</translation>
    </message>
    <message>
        <source>the mailbox in section [%1] of %2 is skipped: %3.</source>
        <translation>the mailbox in section [%1] of %2 is skipped: %3.</translation>
    </message>
</context>
<context>
    <name>setup</name>
    <message>
        <source>not a clientConfig document</source>
        <translation>not a clientConfig document</translation>
    </message>
    <message>
        <source>no emailProvider in the document</source>
        <translation>no emailProvider in the document</translation>
    </message>
    <message>
        <source>redirected to %1, which is not https</source>
        <translation>redirected to %1, which is not https</translation>
    </message>
    <message>
        <source>the document is larger than %1 bytes</source>
        <translation>the document is larger than %1 bytes</translation>
    </message>
    <message>
        <source>HTTP status %1</source>
        <translation>HTTP status %1</translation>
    </message>
    <message>
        <source>%1 is not an https address</source>
        <translation>%1 is not an https address</translation>
    </message>
    <message>
        <source>Gmail: switch POP on in Gmail&apos;s settings (Forwarding and POP/IMAP), and sign in with an app password made in your Google account, not your usual password.</source>
        <translation>Gmail: switch POP on in Gmail&apos;s settings (Forwarding and POP/IMAP), and sign in with an app password made in your Google account, not your usual password.</translation>
    </message>
    <message>
        <source>Yandex takes only app passwords for POP: make one in your Yandex account and use it here.</source>
        <translation>Yandex takes only app passwords for POP: make one in your Yandex account and use it here.</translation>
    </message>
    <message>
        <source>GMX has POP switched off until you switch it on in its web mail settings, and switches it off again after long disuse.</source>
        <translation>GMX has POP switched off until you switch it on in its web mail settings, and switches it off again after long disuse.</translation>
    </message>
    <message>
        <source>No encrypted connection was found for this server: the password would go in clear.</source>
        <translation>No encrypted connection was found for this server: the password would go in clear.</translation>
    </message>
    <message>
        <source>%1 offers no POP3 access at all.</source>
        <translation>%1 offers no POP3 access at all.</translation>
    </message>
    <message>
        <source>This provider takes no password for POP, only OAuth 2.0 sign-in.</source>
        <translation>This provider takes no password for POP, only OAuth 2.0 sign-in.</translation>
    </message>
    <message>
        <source>The provider wants an app password here: make one in your account&apos;s security settings and type it instead of your usual password.</source>
        <translation>The provider wants an app password here: make one in your account&apos;s security settings and type it instead of your usual password.</translation>
    </message>
    <message>
        <source>POP is switched off for this account: switch it on in the provider&apos;s web mail settings (Gmail: Settings, Forwarding and POP/IMAP), then connect again.</source>
        <translation>POP is switched off for this account: switch it on in the provider&apos;s web mail settings (Gmail: Settings, Forwarding and POP/IMAP), then connect again.</translation>
    </message>
    <message>
        <source>The user name or password was not accepted: check both; with two-step verification on, the provider wants an app password instead of your usual one.</source>
        <translation>The user name or password was not accepted: check both; with two-step verification on, the provider wants an app password instead of your usual one.</translation>
    </message>
    <message>
        <source>Microsoft accepts no passwords for POP, only OAuth 2.0 sign-in: this account cannot log in with a password.</source>
        <translation>Microsoft accepts no passwords for POP, only OAuth 2.0 sign-in: this account cannot log in with a password.</translation>
    </message>
    <message>
        <source>The server did not accept the login: check the user name and password, or whether the provider wants an app password.</source>
        <translation>The server did not accept the login: check the user name and password, or whether the provider wants an app password.</translation>
    </message>
    <message>
        <source>The server has a passing problem: try again in a while.</source>
        <translation>The server has a passing problem: try again in a while.</translation>
    </message>
    <message>
        <source>The server refuses this account for a lasting reason: the provider&apos;s web mail or support can tell why.</source>
        <translation>The server refuses this account for a lasting reason: the provider&apos;s web mail or support can tell why.</translation>
    </message>
    <message>
        <source>Another program is using the mailbox now: close it or wait for it to finish, then connect again.</source>
        <translation>Another program is using the mailbox now: close it or wait for it to finish, then connect again.</translation>
    </message>
    <message>
        <source>The server allows a login only every so many minutes: wait a while, then connect again.</source>
        <translation>The server allows a login only every so many minutes: wait a while, then connect again.</translation>
    </message>
    <message>
        <source>no answer in time</source>
        <translation>no answer in time</translation>
    </message>
    <message>
        <source>“%1” is not an e-mail address.</source>
        <translation>“%1” is not an e-mail address.</translation>
    </message>
    <message>
        <source>bundled provider database: %1 not listed</source>
        <translation>bundled provider database: %1 not listed</translation>
    </message>
    <message>
        <source>bundled provider database: %1</source>
        <translation>bundled provider database: %1</translation>
    </message>
    <message>
        <source>the bundled provider database</source>
        <translation>the bundled provider database</translation>
    </message>
    <message>
        <source>No POP3 server is known for %1.</source>
        <translation>No POP3 server is known for %1.</translation>
    </message>
    <message>
        <source>No POP3 settings were found for %1.</source>
        <translation>No POP3 settings were found for %1.</translation>
    </message>
    <message>
        <source>DNS SRV %1: no usable record</source>
        <translation>DNS SRV %1: no usable record</translation>
    </message>
    <message>
        <source>Found in the domain&apos;s DNS records; the user name is taken to be the whole address.</source>
        <translation>Found in the domain&apos;s DNS records; the user name is taken to be the whole address.</translation>
    </message>
    <message>
        <source>%1: “%2” is not a host name</source>
        <translation>%1: “%2” is not a host name</translation>
    </message>
</context>
<context>
    <name>signin</name>
    <message>
        <source>sign in again from the window</source>
        <translation>sign in again from the window</translation>
    </message>
    <message>
        <source>the sign-in was declined</source>
        <translation>the sign-in was declined</translation>
    </message>
    <message>
        <source>the sign-in page answered another request; try again</source>
        <translation>the sign-in page answered another request; try again</translation>
    </message>
    <message>
        <source>this program has no client id for %1</source>
        <translation>this program has no client id for %1</translation>
    </message>
    <message>
        <source>the sign-in server gave no tokens</source>
        <translation>the sign-in server gave no tokens</translation>
    </message>
    <message>
        <source>no answer came from the sign-in page in time</source>
        <translation>no answer came from the sign-in page in time</translation>
    </message>
    <message>
        <source>no web browser could be opened</source>
        <translation>no web browser could be opened</translation>
    </message>
    <message>
        <source>Birchlow: you may close this page and go back to the program.</source>
        <translation>Birchlow: you may close this page and go back to the program.</translation>
    </message>
    <message>
        <source>the token address is not https</source>
        <translation>the token address is not https</translation>
    </message>
    <message>
        <source>OAuth 2.0 provider %1: authorization_endpoint is not a web address.</source>
        <translation>OAuth 2.0 provider %1: authorization_endpoint is not a web address.</translation>
    </message>
    <message>
        <source>OAuth 2.0 provider %1: token_endpoint must be an https address (plain http only on this machine).</source>
        <translation>OAuth 2.0 provider %1: token_endpoint must be an https address (plain http only on this machine).</translation>
    </message>
    <message>
        <source>OAuth 2.0 provider %1: mechanism must be xoauth2 or oauthbearer.</source>
        <translation>OAuth 2.0 provider %1: mechanism must be xoauth2 or oauthbearer.</translation>
    </message>
    <message>
        <source>OAuth 2.0 provider %1: hosts names no POP server.</source>
        <translation>OAuth 2.0 provider %1: hosts names no POP server.</translation>
    </message>
</context>
<context>
    <name>view</name>
    <message>
        <source>The folder %1 does not exist</source>
        <translation>The folder %1 does not exist</translation>
    </message>
    <message>
        <source>The name %1 is not fit for a file</source>
        <translation>The name %1 is not fit for a file</translation>
    </message>
    <message>
        <source>Too many files named %1 in %2</source>
        <translation>Too many files named %1 in %2</translation>
    </message>
    <message>
        <source>The mail program could not be started</source>
        <translation>The mail program could not be started</translation>
    </message>
    <message>
        <source>

[The text goes on for %1 more characters. Save the message or open it in the mail program to read it all.]</source>
        <translation>

[The text goes on for %1 more characters. Save the message or open it in the mail program to read it all.]</translation>
    </message>
    <message>
        <source>Receiving message %1...</source>
        <translation>Receiving message %1...</translation>
    </message>
    <message>
        <source>Attachment</source>
        <translation>Attachment</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>Save as .eml...</source>
        <translation>Save as .eml...</translation>
    </message>
    <message>
        <source>Save attachment...</source>
        <translation>Save attachment...</translation>
    </message>
    <message>
        <source>Open in mail program</source>
        <translation>Open in mail program</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>The server did not send the message: %1</source>
        <translation>The server did not send the message: %1</translation>
    </message>
    <message>
        <source>Reading message %1...</source>
        <translation>Reading message %1...</translation>
    </message>
    <message>
        <source>(no name)</source>
        <translation>(no name)</translation>
    </message>
    <message>
        <source>No such attachment</source>
        <translation>No such attachment</translation>
    </message>
    <message>
        <source>Save message</source>
        <translation>Save message</translation>
    </message>
    <message>
        <source>Mail messages (*.eml);;All files (*)</source>
        <translation>Mail messages (*.eml);;All files (*)</translation>
    </message>
    <message>
        <source>Save attachment into folder</source>
        <translation>Save attachment into folder</translation>
    </message>
    <message>
        <source>No program is set up to open .eml files. Save the message instead?</source>
        <translation>No program is set up to open .eml files. Save the message instead?</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>The folder %1 cannot be made</source>
        <translation>The folder %1 cannot be made</translation>
    </message>
</context>
<context>
    <name>watch</name>
    <message>
        <source>the certificate of %1 is not trusted (%2); %3</source>
        <translation>the certificate of %1 is not trusted (%2); %3</translation>
    </message>
    <message>
        <source>%1 offers no TLS and has not been allowed the password in plain text; %2</source>
        <translation>%1 offers no TLS and has not been allowed the password in plain text; %2</translation>
    </message>
    <message>
        <source>%1 has spoken TLS before but offers no STLS now; the password was not sent</source>
        <translation>%1 has spoken TLS before but offers no STLS now; the password was not sent</translation>
    </message>
    <message>
        <source>connect once from the Birchlow window</source>
        <translation>connect once from the Birchlow window</translation>
    </message>
    <message>
        <source>the server did not answer in time</source>
        <translation>the server did not answer in time</translation>
    </message>
    <message>
        <source>host %1 not found</source>
        <translation>host %1 not found</translation>
    </message>
    <message>
        <source>host name lookup timed out</source>
        <translation>host name lookup timed out</translation>
    </message>
    <message>
        <source>the server did not greet in time</source>
        <translation>the server did not greet in time</translation>
    </message>
    <message>
        <source>the server stopped answering</source>
        <translation>the server stopped answering</translation>
    </message>
    <message>
        <source>connection failed: %1</source>
        <translation>connection failed: %1</translation>
    </message>
    <message>
        <source>the server refused the connection</source>
        <translation>the server refused the connection</translation>
    </message>
    <message>
        <source>the server refused the user name</source>
        <translation>the server refused the user name</translation>
    </message>
    <message>
        <source>the server refused the sign-in</source>
        <translation>the server refused the sign-in</translation>
    </message>
    <message>
        <source>the server refused the login</source>
        <translation>the server refused the login</translation>
    </message>
    <message>
        <source>the server refused STAT</source>
        <translation>the server refused STAT</translation>
    </message>
    <message>
        <source>--find needs an e-mail address</source>
        <translation>--find needs an e-mail address</translation>
    </message>
    <message>
        <source>unknown option %1</source>
        <translation>unknown option %1</translation>
    </message>
    <message>
        <source>--check and --status go one at a time</source>
        <translation>--check and --status go one at a time</translation>
    </message>
    <message>
        <source>--check and --find go separately</source>
        <translation>--check and --find go separately</translation>
    </message>
    <message>
        <source>--quiet goes with --check</source>
        <translation>--quiet goes with --check</translation>
    </message>
    <message>
        <source>--json goes with --check or --status</source>
        <translation>--json goes with --check or --status</translation>
    </message>
    <message>
        <source>--hidden goes with the window</source>
        <translation>--hidden goes with the window</translation>
    </message>
    <message>
        <source>birchlow: the check failed: %1
</source>
        <translation>birchlow: the check failed: %1
</translation>
    </message>
    <message>
        <source>birchlow: this server gives no message ids; new mail is counted, which is a guess
</source>
        <translation>birchlow: this server gives no message ids; new mail is counted, which is a guess
</translation>
    </message>
    <message>
        <source>no display: set DISPLAY or WAYLAND_DISPLAY, or use --check</source>
        <translation>no display: set DISPLAY or WAYLAND_DISPLAY, or use --check</translation>
    </message>
    <message>
        <source>Show Birchlow</source>
        <translation>Show Birchlow</translation>
    </message>
    <message>
        <source>Birchlow: the check failed</source>
        <translation>Birchlow: the check failed</translation>
    </message>
    <message>
        <source>1 new message</source>
        <translation>1 new message</translation>
    </message>
    <message>
        <source>%1 new messages</source>
        <translation>%1 new messages</translation>
    </message>
    <message>
        <source>(unknown sender)</source>
        <translation>(unknown sender)</translation>
    </message>
    <message>
        <source>(no subject)</source>
        <translation>(no subject)</translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation>and %1 more</translation>
    </message>
    <message>
        <source>(This server gives no message ids: new mail is counted, which is a guess.)</source>
        <translation>(This server gives no message ids: new mail is counted, which is a guess.)</translation>
    </message>
    <message>
        <source>Check now</source>
        <translation>Check now</translation>
    </message>
    <message>
        <source>Show the window</source>
        <translation>Show the window</translation>
    </message>
    <message>
        <source>Check every</source>
        <translation>Check every</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>%1 minutes</source>
        <translation>%1 minutes</translation>
    </message>
    <message>
        <source>Start with the desktop</source>
        <translation>Start with the desktop</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Birchlow keeps checking for mail in the tray. Choose Quit from its menu to end it.</source>
        <translation>Birchlow keeps checking for mail in the tray. Choose Quit from its menu to end it.</translation>
    </message>
    <message>
        <source>Could not write %1.</source>
        <translation>Could not write %1.</translation>
    </message>
    <message>
        <source>Could not remove %1.</source>
        <translation>Could not remove %1.</translation>
    </message>
    <message>
        <source>Watching is off</source>
        <translation>Watching is off</translation>
    </message>
    <message>
        <source>Checking every %1 minutes</source>
        <translation>Checking every %1 minutes</translation>
    </message>
    <message>
        <source>Last check %1: %2 new</source>
        <translation>Last check %1: %2 new</translation>
    </message>
    <message>
        <source>Last check %1: no new mail</source>
        <translation>Last check %1: no new mail</translation>
    </message>
    <message>
        <source>Last check %1 failed: %2</source>
        <translation>Last check %1 failed: %2</translation>
    </message>
    <message numerus="yes">
        <source>%n message(s) not listed yet</source>
        <translation>
            <numerusform>%n message not listed yet</numerusform>
            <numerusform>%n messages not listed yet</numerusform>
        </translation>
    </message>
    <message>
        <source>Next check %1</source>
        <translation>Next check %1</translation>
    </message>
    <message>
        <source>no account is saved; %1</source>
        <translation>no account is saved; %1</translation>
    </message>
    <message>
        <source>the saved port &apos;%1&apos; is not a port number</source>
        <translation>the saved port &apos;%1&apos; is not a port number</translation>
    </message>
    <message>
        <source>the saved password cannot be restored here; %1</source>
        <translation>the saved password cannot be restored here; %1</translation>
    </message>
    <message>
        <source>no password is saved; %1</source>
        <translation>no password is saved; %1</translation>
    </message>
    <message>
        <source>--mailbox needs the name of a mailbox</source>
        <translation>--mailbox needs the name of a mailbox</translation>
    </message>
    <message>
        <source>--list-mailboxes goes alone</source>
        <translation>--list-mailboxes goes alone</translation>
    </message>
    <message>
        <source>--mailbox goes with --check or --status</source>
        <translation>--mailbox goes with --check or --status</translation>
    </message>
    <message>
        <source>Usage: birchlow [--hidden] [--verbose]
       birchlow --check [--mailbox NAME]... [--quiet] [--json] [--verbose]
       birchlow --status [--mailbox NAME]... [--json] [--verbose]
       birchlow --list-mailboxes
       birchlow --find ADDRESS
       birchlow --help | --version

Without options, opens the window.

  --hidden   start in the tray with no window shown (minimised where
             there is no tray); the autostart entry uses it
  --check    check every watched mailbox for new mail, one after another,
             with no window: one line per new message (number, sender,
             subject, separated by tabs; where more than one mailbox is
             checked, the mailbox&apos;s name comes first) and a desktop notice
             where a notification service runs. Each new message is
             reported once, here or in the tray.
  --status   print the number of messages that arrived since each mailbox
             was last listed in the window, changing nothing (after the
             mailbox&apos;s name and a tab where more than one is reported)
  --mailbox NAME
             with --check or --status: only this mailbox, watched or not;
             may be given more than once
  --list-mailboxes
             print the names of the kept mailboxes, one a line
  --quiet    with --check: no desktop notice
  --json     with --check or --status: print one JSON object per mailbox,
             one a line, {&quot;name&quot;, &quot;mailbox&quot;, &quot;new&quot;, &quot;messages&quot;:
             [{&quot;number&quot;, &quot;from&quot;, &quot;subject&quot;}], &quot;error&quot;}
  --find ADDRESS
             find the POP3 settings for an e-mail address: one line
             host, port, ssl|starttls|plain and user name, separated by
             tabs, and the provider&apos;s note on a second line if it has
             one. Exit status 0: found; 1: not found.
  --verbose  say on standard error where the password key is kept, every
             time (otherwise only the first time)
  --help     show this text
  --version  show the version

Exit status of --check and --status: 0 new mail (in any mailbox); 1 none;
2 a check failed and none found new mail (the reason is on standard error,
or in &quot;error&quot; with --json), or the options are wrong. The window exits
with 2 where there is no display.
</source>
        <translation>Usage: birchlow [--hidden] [--verbose]
       birchlow --check [--mailbox NAME]... [--quiet] [--json] [--verbose]
       birchlow --status [--mailbox NAME]... [--json] [--verbose]
       birchlow --list-mailboxes
       birchlow --find ADDRESS
       birchlow --help | --version

Without options, opens the window.

  --hidden   start in the tray with no window shown (minimised where
             there is no tray); the autostart entry uses it
  --check    check every watched mailbox for new mail, one after another,
             with no window: one line per new message (number, sender,
             subject, separated by tabs; where more than one mailbox is
             checked, the mailbox&apos;s name comes first) and a desktop notice
             where a notification service runs. Each new message is
             reported once, here or in the tray.
  --status   print the number of messages that arrived since each mailbox
             was last listed in the window, changing nothing (after the
             mailbox&apos;s name and a tab where more than one is reported)
  --mailbox NAME
             with --check or --status: only this mailbox, watched or not;
             may be given more than once
  --list-mailboxes
             print the names of the kept mailboxes, one a line
  --quiet    with --check: no desktop notice
  --json     with --check or --status: print one JSON object per mailbox,
             one a line, {&quot;name&quot;, &quot;mailbox&quot;, &quot;new&quot;, &quot;messages&quot;:
             [{&quot;number&quot;, &quot;from&quot;, &quot;subject&quot;}], &quot;error&quot;}
  --find ADDRESS
             find the POP3 settings for an e-mail address: one line
             host, port, ssl|starttls|plain and user name, separated by
             tabs, and the provider&apos;s note on a second line if it has
             one. Exit status 0: found; 1: not found.
  --verbose  say on standard error where the password key is kept, every
             time (otherwise only the first time)
  --help     show this text
  --version  show the version

Exit status of --check and --status: 0 new mail (in any mailbox); 1 none;
2 a check failed and none found new mail (the reason is on standard error,
or in &quot;error&quot; with --json), or the options are wrong. The window exits
with 2 where there is no display.
</translation>
    </message>
    <message>
        <source>birchlow: no mailbox is watched; name one with --mailbox
</source>
        <translation>birchlow: no mailbox is watched; name one with --mailbox
</translation>
    </message>
    <message>
        <source>birchlow: the mailbox %1 cannot be checked: %2
</source>
        <translation>birchlow: the mailbox %1 cannot be checked: %2
</translation>
    </message>
    <message>
        <source>birchlow: no mailbox is called %1 (see --list-mailboxes)
</source>
        <translation>birchlow: no mailbox is called %1 (see --list-mailboxes)
</translation>
    </message>
    <message>
        <source>birchlow: the check of %1 failed: %2
</source>
        <translation>birchlow: the check of %1 failed: %2
</translation>
    </message>
    <message>
        <source>birchlow: %1 gives no message ids; new mail is counted, which is a guess
</source>
        <translation>birchlow: %1 gives no message ids; new mail is counted, which is a guess
</translation>
    </message>
    <message>
        <source>Birchlow: the check of %1 failed</source>
        <translation>Birchlow: the check of %1 failed</translation>
    </message>
    <message>
        <source>%1: 1 new message</source>
        <translation>%1: 1 new message</translation>
    </message>
    <message>
        <source>%1: %2 new messages</source>
        <translation>%1: %2 new messages</translation>
    </message>
    <message>
        <source>Mailboxes</source>
        <translation>Mailboxes</translation>
    </message>
    <message>
        <source>not checked yet</source>
        <translation>not checked yet</translation>
    </message>
    <message numerus="yes">
        <source>%1; %n not listed yet</source>
        <translation>
            <numerusform>%1; %n not listed yet</numerusform>
            <numerusform>%1; %n not listed yet</numerusform>
        </translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1 (failed: %2)</source>
        <translation>%1 (failed: %2)</translation>
    </message>
    <message numerus="yes">
        <source>%1 (%n new)</source>
        <translation>
            <numerusform>%1 (%n new)</numerusform>
            <numerusform>%1 (%n new)</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 (not watched)</source>
        <translation>%1 (not watched)</translation>
    </message>
    <message>
        <source>%1 (skipped: %2)</source>
        <translation>%1 (skipped: %2)</translation>
    </message>
    <message>
        <source>No mailbox kept yet</source>
        <translation>No mailbox kept yet</translation>
    </message>
    <message>
        <source>Keep this mailbox</source>
        <translation>Keep this mailbox</translation>
    </message>
    <message>
        <source>Forget this mailbox</source>
        <translation>Forget this mailbox</translation>
    </message>
</context>
<context>
    <name>window</name>
    <message>
        <source>© 2026 the Birchlow project</source>
        <translation>© 2026 the Birchlow project</translation>
    </message>
    <message>
        <source>Побывать на сайте автора</source>
        <translation>Visit the author&apos;s site</translation>
    </message>
    <message>
        <source>Написать письмо автору</source>
        <translation>Write to the author</translation>
    </message>
    <message>
        <source>Find settings…</source>
        <translation>Find settings…</translation>
    </message>
    <message>
        <source>Find settings</source>
        <translation>Find settings</translation>
    </message>
    <message>
        <source>E-mail address:</source>
        <translation>E-mail address:</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>Asking %1…</source>
        <translation>Asking %1…</translation>
    </message>
    <message>
        <source>Looking up %1…</source>
        <translation>Looking up %1…</translation>
    </message>
    <message>
        <source>Хост не найден</source>
        <translation>Host not found</translation>
    </message>
    <message>
        <source>Время ожидания преобразования имён истекло</source>
        <translation>The host name lookup timed out</translation>
    </message>
    <message>
        <source>Время ожидания ответа сервера истекло</source>
        <translation>The server did not answer in time</translation>
    </message>
    <message>
        <source>Сервер перестал отвечать: время ожидания ответа истекло</source>
        <translation>The server stopped answering: no reply in time</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid port number (1 to 65535)</source>
        <translation>&apos;%1&apos; is not a valid port number (1 to 65535)</translation>
    </message>
    <message>
        <source>Удаление сообщения</source>
        <translation>Delete message</translation>
    </message>
    <message>
        <source>Вы хотите удалить выделенное сообщение?</source>
        <translation>Do you want to delete the selected message?</translation>
    </message>
    <message numerus="yes">
        <source>Сервер не подтвердил завершение сеанса (QUIT): сообщения, удалённые в этом сеансе (%n), остались на сервере.</source>
        <translation>
            <numerusform>The server did not confirm the end of the session (QUIT): the message deleted in this session (%n) is still on the server.</numerusform>
            <numerusform>The server did not confirm the end of the session (QUIT): the messages deleted in this session (%n) are still on the server.</numerusform>
        </translation>
    </message>
    <message>
        <source>Connection failed: %1</source>
        <translation>Connection failed: %1</translation>
    </message>
    <message>
        <source>Ошибка сокета %1</source>
        <translation>Socket error: %1</translation>
    </message>
    <message>
        <source>No sign-in: %1</source>
        <translation>No sign-in: %1</translation>
    </message>
    <message>
        <source>The server refused the sign-in: %1</source>
        <translation>The server refused the sign-in: %1</translation>
    </message>
    <message>
        <source>The session ended before the message arrived.</source>
        <translation>The session ended before the message arrived.</translation>
    </message>
    <message>
        <source>View</source>
        <translation>View</translation>
    </message>
    <message>
        <source>new</source>
        <translation>new</translation>
    </message>
    <message>
        <source>Сертификат сервера %1 не прошёл проверку:</source>
        <translation>The certificate of server %1 failed its checks:</translation>
    </message>
    <message>
        <source>Выдан для: %1</source>
        <translation>Issued to: %1</translation>
    </message>
    <message>
        <source>и ещё %1</source>
        <translation>and %1 more</translation>
    </message>
    <message>
        <source>Другие имена: %1</source>
        <translation>Other names: %1</translation>
    </message>
    <message>
        <source>Кем выдан: %1</source>
        <translation>Issued by: %1</translation>
    </message>
    <message>
        <source>Действителен: с %1 по %2</source>
        <translation>Valid: from %1 until %2</translation>
    </message>
    <message>
        <source>Отпечаток SHA-256:
%1

Доверять этому сертификату для этого сервера?</source>
        <translation>SHA-256 fingerprint:
%1

Trust this certificate for this server?</translation>
    </message>
    <message>
        <source>Сервер %1 не предлагает шифрование (TLS). Пароль пользователя %2 будет передан по сети открытым текстом, и его смогут прочитать посторонние.

Всё равно войти без шифрования? Ответ «%3» запоминается для этого сервера и пользователя.</source>
        <translation>Server %1 offers no encryption (TLS). The password of user %2 would travel over the network in clear text, where others can read it.

Log in without encryption all the same? The answer “%3” is remembered for this server and user.</translation>
    </message>
    <message>
        <source>Забыть TLS для сервера</source>
        <translation>Forget TLS for this server</translation>
    </message>
    <message>
        <source>Сервер %1 раньше работал через TLS, а теперь не предлагает STLS. Сеанс прерван, пароль не отправлен.

Возможно, кто-то вмешивается в соединение. Только если вы точно знаете, что сервер перестал поддерживать TLS, нажмите «%2»: при следующем входе программа спросит, можно ли передать пароль открытым текстом.</source>
        <translation>Server %1 worked over TLS before but now offers no STLS. The session was ended; the password was not sent.

Someone may be tampering with the connection. Only if you know for certain that the server no longer supports TLS, press “%2”: at the next login the program will ask whether the password may go in clear text.</translation>
    </message>
    <message>
        <source>%1 signs this mailbox in with OAuth 2.0, and this copy of Birchlow has no client id for %2.

Type an app password if %2 gives you one, or add a client id registered with %2 to the settings file %3:

[oauth2-provider %2]
client_id=...</source>
        <translation>%1 signs this mailbox in with OAuth 2.0, and this copy of Birchlow has no client id for %2.

Type an app password if %2 gives you one, or add a client id registered with %2 to the settings file %3:

[oauth2-provider %2]
client_id=...</translation>
    </message>
    <message>
        <source>%1 signs in with %2. Sign in now in your web browser?</source>
        <translation>%1 signs in with %2. Sign in now in your web browser?</translation>
    </message>
    <message>
        <source>The sign-in of %1 with %2 has ended. Sign in again in your web browser?</source>
        <translation>The sign-in of %1 with %2 has ended. Sign in again in your web browser?</translation>
    </message>
    <message>
        <source>Waiting for the sign-in in the web browser...</source>
        <translation>Waiting for the sign-in in the web browser...</translation>
    </message>
    <message>
        <source>Renewing the sign-in...</source>
        <translation>Renewing the sign-in...</translation>
    </message>
    <message>
        <source>Disconnect first to open another mailbox.</source>
        <translation>Disconnect first to open another mailbox.</translation>
    </message>
    <message>
        <source>Type the mailbox&apos;s host first.</source>
        <translation>Type the mailbox&apos;s host first.</translation>
    </message>
    <message>
        <source>Unable to write to %1.</source>
        <translation>Unable to write to %1.</translation>
    </message>
    <message>
        <source>Unable to write to %1: %2.</source>
        <translation>Unable to write to %1: %2.</translation>
    </message>
    <message>
        <source>The mailbox %1 is kept.</source>
        <translation>The mailbox %1 is kept.</translation>
    </message>
    <message>
        <source>Disconnect first to forget this mailbox.</source>
        <translation>Disconnect first to forget this mailbox.</translation>
    </message>
    <message>
        <source>Forget the mailbox %1?

Its saved password, its records and the ids of the messages already seen are removed.</source>
        <translation>Forget the mailbox %1?

Its saved password, its records and the ids of the messages already seen are removed.</translation>
    </message>
    <message>
        <source>The mailbox %1 is forgotten.</source>
        <translation>The mailbox %1 is forgotten.</translation>
    </message>
    <message>
        <source>The mailbox %1 is forgotten, but not everything kept of it could be removed.</source>
        <translation>The mailbox %1 is forgotten, but not everything kept of it could be removed.</translation>
    </message>
</context>
</TS>
