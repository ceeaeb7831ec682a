<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru">
<context>
    <name>platform</name>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Да</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;Нет</translation>
    </message>
    <message>
        <source>the password key is kept in the desktop keyring (Secret Service).</source>
        <translation>ключ пароля хранится в связке ключей рабочего стола (Secret Service).</translation>
    </message>
    <message>
        <source>no keyring is asked</source>
        <translation>связка ключей не запрашивается</translation>
    </message>
    <message>
        <source>the desktop keyring is no longer usable (%1); the password key is kept in %2.</source>
        <translation>связка ключей рабочего стола больше недоступна (%1); ключ пароля хранится в %2.</translation>
    </message>
    <message>
        <source>no desktop keyring is usable (%1); the password key is kept in %2.</source>
        <translation>нет доступной связки ключей рабочего стола (%1); ключ пароля хранится в %2.</translation>
    </message>
    <message>
        <source>the password key was moved from %1 into the desktop keyring.</source>
        <translation>ключ пароля перенесён из %1 в связку ключей рабочего стола.</translation>
    </message>
    <message>
        <source>remove it (rm %1) and type the password again</source>
        <translation>удалите его (rm %1) и введите пароль заново</translation>
    </message>
    <message>
        <source>The key file %1 can be used by other users (its mode is %2). Make it private: chmod 600 %3</source>
        <translation>Файл ключа %1 доступен другим пользователям (его права %2). Закройте доступ: chmod 600 %3</translation>
    </message>
    <message>
        <source>The key file %1 belongs to another account (user id %2). Give it back to yours (sudo chown %3 %4) or %5.</source>
        <translation>Файл ключа %1 принадлежит другой учётной записи (id пользователя %2). Верните его своей (sudo chown %3 %4) или %5.</translation>
    </message>
    <message>
        <source>The key file %1 is empty. To start afresh, %2.</source>
        <translation>Файл ключа %1 пуст. Чтобы начать заново, %2.</translation>
    </message>
    <message>
        <source>The key file %1 is damaged: it holds %2 bytes instead of 32. To start afresh, %3; a password stored with it cannot be restored.</source>
        <translation>Файл ключа %1 повреждён: в нём %2 байт вместо 32. Чтобы начать заново, %3; пароль, сохранённый с ним, восстановить нельзя.</translation>
    </message>
    <message>
        <source>The key file %1 is not a regular file (a link, folder, device or pipe is in its place). Put the key file itself there, or %2.</source>
        <translation>Файл ключа %1 не обычный файл (на его месте ссылка, папка, устройство или канал). Положите туда сам файл ключа или %2.</translation>
    </message>
    <message>
        <source>The key file %1 cannot be read: %2. Make it readable for you: chmod 600 %3</source>
        <translation>Файл ключа %1 не читается: %2. Сделайте его доступным себе: chmod 600 %3</translation>
    </message>
    <message>
        <source>The folder of the key file, %1, cannot be used: %2. Make it a folder you can write to: mkdir -p %3 &amp;&amp; chmod 700 %3</source>
        <translation>Папку файла ключа %1 нельзя использовать: %2. Сделайте её папкой, доступной вам для записи: mkdir -p %3 &amp;&amp; chmod 700 %3</translation>
    </message>
    <message>
        <source>The key file %1 cannot be written: %2. Make room on the disk or fix what the message names, then type the password again.</source>
        <translation>Файл ключа %1 не записывается: %2. Освободите место на диске или исправьте названную причину, затем введите пароль заново.</translation>
    </message>
    <message>
        <source>The encryption library (libsodium) could not start, so the key file %1 cannot be used. Check the installation of libsodium.</source>
        <translation>Библиотека шифрования (libsodium) не запустилась, поэтому файл ключа %1 использовать нельзя. Проверьте установку libsodium.</translation>
    </message>
    <message>
        <source>no answer</source>
        <translation>нет ответа</translation>
    </message>
    <message>
        <source>no session bus: </source>
        <translation>нет сеансовой шины: </translation>
    </message>
    <message>
        <source>no keyring service: </source>
        <translation>нет службы связки ключей: </translation>
    </message>
    <message>
        <source>the keyring did not search: </source>
        <translation>связка ключей не выполнила поиск: </translation>
    </message>
    <message>
        <source>no default keyring: </source>
        <translation>нет связки ключей по умолчанию: </translation>
    </message>
    <message>
        <source>the keyring is locked</source>
        <translation>связка ключей заблокирована</translation>
    </message>
    <message>
        <source>the keyring did not take the key: </source>
        <translation>связка ключей не приняла ключ: </translation>
    </message>
    <message>
        <source>no session bus</source>
        <translation>нет сеансовой шины</translation>
    </message>
    <message>
        <source>the keyring did not answer within %1 ms</source>
        <translation>связка ключей не ответила за %1 мс</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Ошибка иницилизации Winsock</source>
        <translation>Ошибка иницилизации Winsock</translation>
    </message>
</context>
<context>
    <name>session</name>
    <message>
        <source>certificate has expired</source>
        <translation>срок действия сертификата истёк</translation>
    </message>
    <message>
        <source>certificate is not yet valid</source>
        <translation>сертификат ещё не действует</translation>
    </message>
    <message>
        <source>self-signed certificate</source>
        <translation>самоподписанный сертификат</translation>
    </message>
    <message>
        <source>self signed certificate</source>
        <translation>самоподписанный сертификат</translation>
    </message>
    <message>
        <source>self-signed certificate in certificate chain</source>
        <translation>самоподписанный сертификат в цепочке</translation>
    </message>
    <message>
        <source>self signed certificate in certificate chain</source>
        <translation>самоподписанный сертификат в цепочке</translation>
    </message>
    <message>
        <source>unable to get local issuer certificate</source>
        <translation>издатель сертификата неизвестен</translation>
    </message>
    <message>
        <source>unable to get issuer certificate</source>
        <translation>издатель сертификата неизвестен</translation>
    </message>
    <message>
        <source>unable to verify the first certificate</source>
        <translation>издатель сертификата неизвестен</translation>
    </message>
    <message>
        <source>hostname mismatch</source>
        <translation>сертификат выдан для другого имени</translation>
    </message>
    <message>
        <source>Hostname mismatch</source>
        <translation>сертификат выдан для другого имени</translation>
    </message>
    <message>
        <source>IP address mismatch</source>
        <translation>сертификат выдан для другого адреса</translation>
    </message>
    <message>
        <source>certificate revoked</source>
        <translation>сертификат отозван</translation>
    </message>
    <message>
        <source>certificate not trusted</source>
        <translation>сертификату нет доверия</translation>
    </message>
    <message>
        <source>certificate verify failed</source>
        <translation>сертификату нет доверия</translation>
    </message>
    <message>
        <source>wrong version number</source>
        <translation>сервер не говорит по TLS на этом порту</translation>
    </message>
    <message>
        <source>unsupported protocol</source>
        <translation>нет общей с сервером версии TLS</translation>
    </message>
    <message>
        <source>tlsv1 alert protocol version</source>
        <translation>нет общей с сервером версии TLS</translation>
    </message>
    <message>
        <source>no protocols available</source>
        <translation>нет общей с сервером версии TLS</translation>
    </message>
    <message>
        <source>sslv3 alert handshake failure</source>
        <translation>сервер отказал в установлении TLS</translation>
    </message>
    <message>
        <source>the server closed the connection</source>
        <translation>сервер закрыл соединение</translation>
    </message>
    <message>
        <source>unexpected eof while reading</source>
        <translation>сервер закрыл соединение</translation>
    </message>
    <message>
        <source>TLS failure</source>
        <translation>сбой TLS</translation>
    </message>
    <message>
        <source>connection refused</source>
        <translation>в соединении отказано</translation>
    </message>
    <message>
        <source>no route to host</source>
        <translation>нет маршрута до узла</translation>
    </message>
    <message>
        <source>network unreachable</source>
        <translation>сеть недоступна</translation>
    </message>
    <message>
        <source>the network is down</source>
        <translation>сеть не работает</translation>
    </message>
    <message>
        <source>the host is down</source>
        <translation>узел не работает</translation>
    </message>
    <message>
        <source>the connection was reset</source>
        <translation>соединение сброшено</translation>
    </message>
    <message>
        <source>the connection was aborted</source>
        <translation>соединение прервано</translation>
    </message>
    <message>
        <source>the connection timed out</source>
        <translation>время ожидания соединения истекло</translation>
    </message>
    <message>
        <source>address not available</source>
        <translation>адрес недоступен</translation>
    </message>
    <message>
        <source>connection not permitted</source>
        <translation>соединение не разрешено</translation>
    </message>
    <message>
        <source>not connected</source>
        <translation>нет соединения</translation>
    </message>
    <message>
        <source>too many open files</source>
        <translation>слишком много открытых файлов</translation>
    </message>
    <message>
        <source>out of memory</source>
        <translation>недостаточно памяти</translation>
    </message>
    <message>
        <source>error %1</source>
        <translation>ошибка %1</translation>
    </message>
    <message>
        <source>Ошибка: %1</source>
        <translation>Ошибка: %1</translation>
    </message>
    <message>
        <source>Ошибка TLS: %1</source>
        <translation>Ошибка TLS: %1</translation>
    </message>
    <message>
        <source>сервер отказал в STLS</source>
        <translation>сервер отказал в STLS</translation>
    </message>
    <message>
        <source>Сервер закрыл соединение</source>
        <translation>Сервер закрыл соединение</translation>
    </message>
    <message>
        <source>Ошибка иницилизации Winsock</source>
        <translation>Ошибка иницилизации Winsock</translation>
    </message>
    <message>
        <source>Команда не отправлена: слишком длинная</source>
        <translation>Команда не отправлена: слишком длинная</translation>
    </message>
    <message>
        <source>Команда не отправлена: недопустимый символ (CR, LF или NUL)</source>
        <translation>Команда не отправлена: недопустимый символ (CR, LF или NUL)</translation>
    </message>
    <message>
        <source>Ответ сервера на %1 длиннее предела (%2 байт); соединение закрыто</source>
        <translation>Ответ сервера на %1 длиннее предела (%2 байт); соединение закрыто</translation>
    </message>
    <message>
        <source>Приветствие сервера длиннее предела (%1 байт); соединение закрыто</source>
        <translation>Приветствие сервера длиннее предела (%1 байт); соединение закрыто</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>TLS failed: %1 (%2)</source>
        <translation>сбой TLS: %1 (%2)</translation>
    </message>
    <message>
        <source>the server refused STLS</source>
        <translation>сервер отказал в STLS</translation>
    </message>
    <message>
        <source>TLS failed: %1</source>
        <translation>сбой TLS: %1</translation>
    </message>
    <message>
        <source>защита ещё не известна</source>
        <translation>защита ещё не известна</translation>
    </message>
    <message>
        <source>%1, сертификат проверен</source>
        <translation>%1, сертификат проверен</translation>
    </message>
    <message>
        <source>%1, сертификат принят вами (закреплён)</source>
        <translation>%1, сертификат принят вами (закреплён)</translation>
    </message>
    <message>
        <source>без шифрования</source>
        <translation>без шифрования</translation>
    </message>
    <message>
        <source>без шифрования, пароль передан открытым текстом</source>
        <translation>без шифрования, пароль передан открытым текстом</translation>
    </message>
    <message>
        <source>Сеанс: %1</source>
        <translation>Сеанс: %1</translation>
    </message>
    <message>
        <source>Прошлый сеанс: %1</source>
        <translation>Прошлый сеанс: %1</translation>
    </message>
</context>
<context>
    <name>settings</name>
    <message>
        <source>%1 is a symbolic link; nothing is written through one</source>
        <translation>%1 — символическая ссылка; через неё ничего не записывается</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 — не папка</translation>
    </message>
    <message>
        <source>the folder %1 belongs to another user</source>
        <translation>папка %1 принадлежит другому пользователю</translation>
    </message>
    <message>
        <source>the folder %1 may be written by others than its owner (mode %2)</source>
        <translation>в папку %1 могут писать не только её владелец (права %2)</translation>
    </message>
    <message>
        <source>%1 is not a regular file</source>
        <translation>%1 — не обычный файл</translation>
    </message>
    <message>
        <source>the stored password cannot be restored here for this server and user; it stays in %1 until a new one is typed.</source>
        <translation>сохранённый пароль для этого сервера и пользователя здесь восстановить нельзя; он остаётся в %1, пока не будет введён новый.</translation>
    </message>
    <message>
        <source>The password was not saved.

%1

The other settings were saved; the password stored before was left as it was.</source>
        <translation>Пароль не сохранён.

%1

Остальные настройки сохранены; сохранённый ранее пароль оставлен как был.</translation>
    </message>
    <message>
        <source>cannot be read (%1)</source>
        <translation>не читается (%1)</translation>
    </message>
    <message>
        <source>is not a regular file</source>
        <translation>не является обычным файлом</translation>
    </message>
    <message>
        <source>is larger than %1 bytes</source>
        <translation>больше %1 байт</translation>
    </message>
    <message>
        <source>the settings file %1 %2; the default settings are used.</source>
        <extracomment>%2 says what is wrong with the file: &quot;cannot be read (...)&quot;, &quot;is not a regular file&quot;, &quot;is larger than ... bytes&quot;.</extracomment>
        <translation>файл настроек %1 %2; используются настройки по умолчанию.</translation>
    </message>
    <message>
        <source>no host</source>
        <translation>нет сервера</translation>
    </message>
    <message>
        <source>the port &apos;%1&apos; is not a number from 1 to 65535</source>
        <translation>порт «%1» — не число от 1 до 65535</translation>
    </message>
    <message>
        <source>the mailbox in section [%1] of %2 is skipped: %3.</source>
        <translation>ящик в разделе [%1] файла %2 пропущен: %3.</translation>
    </message>
</context>
<context>
    <name>setup</name>
    <message>
        <source>not a clientConfig document</source>
        <translation>это не документ clientConfig</translation>
    </message>
    <message>
        <source>no emailProvider in the document</source>
        <translation>в документе нет emailProvider</translation>
    </message>
    <message>
        <source>redirected to %1, which is not https</source>
        <translation>перенаправление на %1, а это не https</translation>
    </message>
    <message>
        <source>the document is larger than %1 bytes</source>
        <translation>документ больше %1 байт</translation>
    </message>
    <message>
        <source>HTTP status %1</source>
        <translation>состояние HTTP %1</translation>
    </message>
    <message>
        <source>%1 is not an https address</source>
        <translation>%1 — не адрес https</translation>
    </message>
    <message>
        <source>Gmail: switch POP on in Gmail&apos;s settings (Forwarding and POP/IMAP), and sign in with an app password made in your Google account, not your usual password.</source>
        <translation>Gmail: включите POP в настройках Gmail (Пересылка и POP/IMAP) и входите с паролем приложения, созданным в аккаунте Google, а не с обычным паролем.</translation>
    </message>
    <message>
        <source>Yandex takes only app passwords for POP: make one in your Yandex account and use it here.</source>
        <translation>Яндекс принимает для POP только пароли приложений: создайте такой пароль в аккаунте Яндекса и используйте его здесь.</translation>
    </message>
    <message>
        <source>GMX has POP switched off until you switch it on in its web mail settings, and switches it off again after long disuse.</source>
        <translation>В GMX POP выключен, пока вы не включите его в настройках веб-почты, и снова выключается после долгого перерыва.</translation>
    </message>
    <message>
        <source>No encrypted connection was found for this server: the password would go in clear.</source>
        <translation>Для этого сервера не найдено шифрованное соединение: пароль будет передан открытым текстом.</translation>
    </message>
    <message>
        <source>%1 offers no POP3 access at all.</source>
        <translation>%1 вовсе не даёт доступа по POP3.</translation>
    </message>
    <message>
        <source>This provider takes no password for POP, only OAuth 2.0 sign-in.</source>
        <translation>Этот провайдер не принимает пароль для POP, только вход через OAuth 2.0.</translation>
    </message>
    <message>
        <source>The provider wants an app password here: make one in your account&apos;s security settings and type it instead of your usual password.</source>
        <translation>Провайдер требует здесь пароль приложения: создайте его в настройках безопасности аккаунта и введите вместо обычного пароля.</translation>
    </message>
    <message>
        <source>POP is switched off for this account: switch it on in the provider&apos;s web mail settings (Gmail: Settings, Forwarding and POP/IMAP), then connect again.</source>
        <translation>Для этого аккаунта POP выключен: включите его в настройках веб-почты провайдера (Gmail: Настройки, Пересылка и POP/IMAP) и подключитесь снова.</translation>
    </message>
    <message>
        <source>The user name or password was not accepted: check both; with two-step verification on, the provider wants an app password instead of your usual one.</source>
        <translation>Имя пользователя или пароль не приняты: проверьте оба; при включённой двухэтапной проверке провайдер требует пароль приложения вместо обычного.</translation>
    </message>
    <message>
        <source>Microsoft accepts no passwords for POP, only OAuth 2.0 sign-in: this account cannot log in with a password.</source>
        <translation>Microsoft не принимает пароли для POP, только вход через OAuth 2.0: этот аккаунт не может войти с паролем.</translation>
    </message>
    <message>
        <source>The server did not accept the login: check the user name and password, or whether the provider wants an app password.</source>
        <translation>Сервер не принял вход: проверьте имя пользователя и пароль или не требует ли провайдер пароль приложения.</translation>
    </message>
    <message>
        <source>The server has a passing problem: try again in a while.</source>
        <translation>У сервера временная неполадка: попробуйте ещё раз позже.</translation>
    </message>
    <message>
        <source>The server refuses this account for a lasting reason: the provider&apos;s web mail or support can tell why.</source>
        <translation>Сервер отказывает этому аккаунту по постоянной причине: узнать её можно в веб-почте или поддержке провайдера.</translation>
    </message>
    <message>
        <source>Another program is using the mailbox now: close it or wait for it to finish, then connect again.</source>
        <translation>Ящиком сейчас пользуется другая программа: закройте её или дождитесь, пока она закончит, и подключитесь снова.</translation>
    </message>
    <message>
        <source>The server allows a login only every so many minutes: wait a while, then connect again.</source>
        <translation>Сервер разрешает вход лишь раз в несколько минут: подождите и подключитесь снова.</translation>
    </message>
    <message>
        <source>no answer in time</source>
        <translation>нет ответа вовремя</translation>
    </message>
    <message>
        <source>“%1” is not an e-mail address.</source>
        <translation>«%1» — не адрес электронной почты.</translation>
    </message>
    <message>
        <source>bundled provider database: %1 not listed</source>
        <translation>встроенная база провайдеров: %1 в ней нет</translation>
    </message>
    <message>
        <source>bundled provider database: %1</source>
        <translation>встроенная база провайдеров: %1</translation>
    </message>
    <message>
        <source>the bundled provider database</source>
        <translation>встроенная база провайдеров</translation>
    </message>
    <message>
        <source>No POP3 server is known for %1.</source>
        <translation>Для %1 не известен сервер POP3.</translation>
    </message>
    <message>
        <source>No POP3 settings were found for %1.</source>
        <translation>Для %1 не найдены настройки POP3.</translation>
    </message>
    <message>
        <source>DNS SRV %1: no usable record</source>
        <translation>DNS SRV %1: нет пригодной записи</translation>
    </message>
    <message>
        <source>Found in the domain&apos;s DNS records; the user name is taken to be the whole address.</source>
        <translation>Найдено в записях DNS домена; именем пользователя считается весь адрес.</translation>
    </message>
    <message>
        <source>%1: “%2” is not a host name</source>
        <translation>%1: «%2» — не имя узла</translation>
    </message>
</context>
<context>
    <name>signin</name>
    <message>
        <source>sign in again from the window</source>
        <translation>войдите снова из окна</translation>
    </message>
    <message>
        <source>the sign-in was declined</source>
        <translation>вход отклонён</translation>
    </message>
    <message>
        <source>the sign-in page answered another request; try again</source>
        <translation>страница входа ответила на другой запрос; попробуйте ещё раз</translation>
    </message>
    <message>
        <source>this program has no client id for %1</source>
        <translation>у этой программы нет идентификатора клиента для %1</translation>
    </message>
    <message>
        <source>the sign-in server gave no tokens</source>
        <translation>сервер входа не выдал токенов</translation>
    </message>
    <message>
        <source>no answer came from the sign-in page in time</source>
        <translation>страница входа не ответила вовремя</translation>
    </message>
    <message>
        <source>no web browser could be opened</source>
        <translation>не удалось открыть веб-браузер</translation>
    </message>
    <message>
        <source>Birchlow: you may close this page and go back to the program.</source>
        <translation>Birchlow: эту страницу можно закрыть и вернуться в программу.</translation>
    </message>
    <message>
        <source>the token address is not https</source>
        <translation>адрес выдачи токенов — не https</translation>
    </message>
    <message>
        <source>OAuth 2.0 provider %1: authorization_endpoint is not a web address.</source>
        <translation>Провайдер OAuth 2.0 %1: authorization_endpoint — не веб-адрес.</translation>
    </message>
    <message>
        <source>OAuth 2.0 provider %1: token_endpoint must be an https address (plain http only on this machine).</source>
        <translation>Провайдер OAuth 2.0 %1: token_endpoint должен быть адресом https (простой http — только на этой машине).</translation>
    </message>
    <message>
        <source>OAuth 2.0 provider %1: mechanism must be xoauth2 or oauthbearer.</source>
        <translation>Провайдер OAuth 2.0 %1: mechanism должен быть xoauth2 или oauthbearer.</translation>
    </message>
    <message>
        <source>OAuth 2.0 provider %1: hosts names no POP server.</source>
        <translation>Провайдер OAuth 2.0 %1: в hosts не назван сервер POP.</translation>
    </message>
</context>
<context>
    <name>view</name>
    <message>
        <source>The folder %1 does not exist</source>
        <translation>Папки %1 нет</translation>
    </message>
    <message>
        <source>The name %1 is not fit for a file</source>
        <translation>Имя %1 не годится для файла</translation>
    </message>
    <message>
        <source>Too many files named %1 in %2</source>
        <translation>Слишком много файлов с именем %1 в %2</translation>
    </message>
    <message>
        <source>The mail program could not be started</source>
        <translation>Не удалось запустить почтовую программу</translation>
    </message>
    <message>
        <source>

[The text goes on for %1 more characters. Save the message or open it in the mail program to read it all.]</source>
        <translation>

[Текст продолжается ещё на %1 знаков. Сохраните письмо или откройте его в почтовой программе, чтобы прочитать целиком.]</translation>
    </message>
    <message>
        <source>Receiving message %1...</source>
        <translation>Получение письма %1...</translation>
    </message>
    <message>
        <source>Attachment</source>
        <translation>Вложение</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Тип</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Размер</translation>
    </message>
    <message>
        <source>Save as .eml...</source>
        <translation>Сохранить как .eml...</translation>
    </message>
    <message>
        <source>Save attachment...</source>
        <translation>Сохранить вложение...</translation>
    </message>
    <message>
        <source>Open in mail program</source>
        <translation>Открыть в почтовой программе</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>The server did not send the message: %1</source>
        <translation>Сервер не прислал письмо: %1</translation>
    </message>
    <message>
        <source>Reading message %1...</source>
        <translation>Чтение письма %1...</translation>
    </message>
    <message>
        <source>(no name)</source>
        <translation>(без имени)</translation>
    </message>
    <message>
        <source>No such attachment</source>
        <translation>Нет такого вложения</translation>
    </message>
    <message>
        <source>Save message</source>
        <translation>Сохранить письмо</translation>
    </message>
    <message>
        <source>Mail messages (*.eml);;All files (*)</source>
        <translation>Почтовые письма (*.eml);;Все файлы (*)</translation>
    </message>
    <message>
        <source>Save attachment into folder</source>
        <translation>Сохранить вложение в папку</translation>
    </message>
    <message>
        <source>No program is set up to open .eml files. Save the message instead?</source>
        <translation>Не настроена программа для файлов .eml. Сохранить письмо вместо этого?</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>The folder %1 cannot be made</source>
        <translation>Не удаётся создать папку %1</translation>
    </message>
</context>
<context>
    <name>watch</name>
    <message>
        <source>the certificate of %1 is not trusted (%2); %3</source>
        <translation>сертификату %1 нет доверия (%2); %3</translation>
    </message>
    <message>
        <source>%1 offers no TLS and has not been allowed the password in plain text; %2</source>
        <translation>%1 не предлагает TLS, а передать ему пароль открытым текстом не разрешено; %2</translation>
    </message>
    <message>
        <source>%1 has spoken TLS before but offers no STLS now; the password was not sent</source>
        <translation>%1 раньше работал через TLS, а теперь не предлагает STLS; пароль не отправлен</translation>
    </message>
    <message>
        <source>connect once from the Birchlow window</source>
        <translation>подключитесь один раз из окна Birchlow</translation>
    </message>
    <message>
        <source>the server did not answer in time</source>
        <translation>сервер не ответил вовремя</translation>
    </message>
    <message>
        <source>host %1 not found</source>
        <translation>узел %1 не найден</translation>
    </message>
    <message>
        <source>host name lookup timed out</source>
        <translation>время ожидания преобразования имени истекло</translation>
    </message>
    <message>
        <source>the server did not greet in time</source>
        <translation>сервер не прислал приветствие вовремя</translation>
    </message>
    <message>
        <source>the server stopped answering</source>
        <translation>сервер перестал отвечать</translation>
    </message>
    <message>
        <source>connection failed: %1</source>
        <translation>соединение не удалось: %1</translation>
    </message>
    <message>
        <source>the server refused the connection</source>
        <translation>сервер отказал в соединении</translation>
    </message>
    <message>
        <source>the server refused the user name</source>
        <translation>сервер не принял имя пользователя</translation>
    </message>
    <message>
        <source>the server refused the sign-in</source>
        <translation>сервер не принял вход</translation>
    </message>
    <message>
        <source>the server refused the login</source>
        <translation>сервер не принял вход</translation>
    </message>
    <message>
        <source>the server refused STAT</source>
        <translation>сервер отказал в STAT</translation>
    </message>
    <message>
        <source>--find needs an e-mail address</source>
        <translation>--find нужен адрес электронной почты</translation>
    </message>
    <message>
        <source>unknown option %1</source>
        <translation>неизвестный параметр %1</translation>
    </message>
    <message>
        <source>--check and --status go one at a time</source>
        <translation>--check и --status нельзя указывать вместе</translation>
    </message>
    <message>
        <source>--check and --find go separately</source>
        <translation>--check и --find указываются по отдельности</translation>
    </message>
    <message>
        <source>--quiet goes with --check</source>
        <translation>--quiet указывается с --check</translation>
    </message>
    <message>
        <source>--json goes with --check or --status</source>
        <translation>--json указывается с --check или --status</translation>
    </message>
    <message>
        <source>--hidden goes with the window</source>
        <translation>--hidden указывается только для окна</translation>
    </message>
    <message>
        <source>birchlow: the check failed: %1
</source>
        <translation>birchlow: проверка не удалась: %1
</translation>
    </message>
    <message>
        <source>birchlow: this server gives no message ids; new mail is counted, which is a guess
</source>
        <translation>birchlow: этот сервер не даёт идентификаторов писем; новая почта подсчитана, это лишь догадка
</translation>
    </message>
    <message>
        <source>no display: set DISPLAY or WAYLAND_DISPLAY, or use --check</source>
        <translation>нет дисплея: задайте DISPLAY или WAYLAND_DISPLAY либо используйте --check</translation>
    </message>
    <message>
        <source>Show Birchlow</source>
        <translation>Показать Birchlow</translation>
    </message>
    <message>
        <source>Birchlow: the check failed</source>
        <translation>Birchlow: проверка не удалась</translation>
    </message>
    <message>
        <source>1 new message</source>
        <translation>1 новое письмо</translation>
    </message>
    <message>
        <source>%1 new messages</source>
        <translation>Новых писем: %1</translation>
    </message>
    <message>
        <source>(unknown sender)</source>
        <translation>(неизвестный отправитель)</translation>
    </message>
    <message>
        <source>(no subject)</source>
        <translation>(без темы)</translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation>и ещё %1</translation>
    </message>
    <message>
        <source>(This server gives no message ids: new mail is counted, which is a guess.)</source>
        <translation>(Этот сервер не даёт идентификаторов писем: новая почта подсчитана, это лишь догадка.)</translation>
    </message>
    <message>
        <source>Check now</source>
        <translation>Проверить сейчас</translation>
    </message>
    <message>
        <source>Show the window</source>
        <translation>Показать окно</translation>
    </message>
    <message>
        <source>Check every</source>
        <translation>Проверять каждые</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Не проверять</translation>
    </message>
    <message>
        <source>%1 minutes</source>
        <translation>%1 мин</translation>
    </message>
    <message>
        <source>Start with the desktop</source>
        <translation>Запускать вместе с рабочим столом</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>Birchlow keeps checking for mail in the tray. Choose Quit from its menu to end it.</source>
        <translation>Birchlow продолжает проверять почту в лотке. Чтобы завершить его, выберите «Выход» в его меню.</translation>
    </message>
    <message>
        <source>Could not write %1.</source>
        <translation>Не удалось записать %1.</translation>
    </message>
    <message>
        <source>Could not remove %1.</source>
        <translation>Не удалось удалить %1.</translation>
    </message>
    <message>
        <source>Watching is off</source>
        <translation>Проверка выключена</translation>
    </message>
    <message>
        <source>Checking every %1 minutes</source>
        <translation>Проверка каждые %1 мин</translation>
    </message>
    <message>
        <source>Last check %1: %2 new</source>
        <translation>Последняя проверка %1: новых %2</translation>
    </message>
    <message>
        <source>Last check %1: no new mail</source>
        <translation>Последняя проверка %1: новой почты нет</translation>
    </message>
    <message>
        <source>Last check %1 failed: %2</source>
        <translation>Последняя проверка %1 не удалась: %2</translation>
    </message>
    <message numerus="yes">
        <source>%n message(s) not listed yet</source>
        <translation>
            <numerusform>%n письмо ещё не показано</numerusform>
            <numerusform>%n письма ещё не показаны</numerusform>
            <numerusform>%n писем ещё не показаны</numerusform>
        </translation>
    </message>
    <message>
        <source>Next check %1</source>
        <translation>Следующая проверка %1</translation>
    </message>
    <message>
        <source>no account is saved; %1</source>
        <translation>учётная запись не сохранена; %1</translation>
    </message>
    <message>
        <source>the saved port &apos;%1&apos; is not a port number</source>
        <translation>сохранённый порт «%1» — не номер порта</translation>
    </message>
    <message>
        <source>the saved password cannot be restored here; %1</source>
        <translation>сохранённый пароль здесь восстановить нельзя; %1</translation>
    </message>
    <message>
        <source>no password is saved; %1</source>
        <translation>пароль не сохранён; %1</translation>
    </message>
    <message>
        <source>--mailbox needs the name of a mailbox</source>
        <translation>--mailbox требует имени ящика</translation>
    </message>
    <message>
        <source>--list-mailboxes goes alone</source>
        <translation>--list-mailboxes указывается отдельно</translation>
    </message>
    <message>
        <source>--mailbox goes with --check or --status</source>
        <translation>--mailbox указывается с --check или --status</translation>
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
        <translation>Использование: birchlow [--hidden] [--verbose]
       birchlow --check [--mailbox ИМЯ]... [--quiet] [--json] [--verbose]
       birchlow --status [--mailbox ИМЯ]... [--json] [--verbose]
       birchlow --list-mailboxes
       birchlow --find АДРЕС
       birchlow --help | --version

Без параметров открывает окно.

  --hidden   запуск в лотке без окна (свёрнутым, где лотка нет);
             его использует запись автозапуска
  --check    проверить на новую почту каждый отслеживаемый ящик, один за
             другим, без окна: по строке на новое письмо (номер,
             отправитель, тема через табуляцию; если проверяется больше
             одного ящика, первым идёт имя ящика) и уведомление на рабочем
             столе, где работает служба уведомлений. О каждом новом письме
             сообщается один раз, здесь или в лотке.
  --status   вывести число писем, пришедших с тех пор, как каждый ящик в
             последний раз показывался в окне, ничего не меняя (после
             имени ящика и табуляции, если ящиков больше одного)
  --mailbox ИМЯ
             с --check или --status: только этот ящик, отслеживаемый или
             нет; можно указать несколько раз
  --list-mailboxes
             вывести имена хранимых ящиков, по одному в строке
  --quiet    с --check: без уведомления на рабочем столе
  --json     с --check или --status: вывести по объекту JSON на ящик, по
             одному в строке, {&quot;name&quot;, &quot;mailbox&quot;, &quot;new&quot;, &quot;messages&quot;:
             [{&quot;number&quot;, &quot;from&quot;, &quot;subject&quot;}], &quot;error&quot;}
  --find АДРЕС
             найти настройки POP3 для адреса электронной почты: одна строка
             с сервером, портом, ssl|starttls|plain и именем пользователя через
             табуляцию и, если есть, заметка о провайдере второй строкой.
             Код выхода 0: найдено; 1: не найдено.
  --verbose  сообщать в стандартный поток ошибок, где хранится ключ пароля,
             каждый раз (иначе только в первый раз)
  --help     показать этот текст
  --version  показать версию

Код выхода --check и --status: 0 есть новая почта (хоть в одном ящике);
1 нет; 2 проверка не удалась и новой почты нигде нет (причина в
стандартном потоке ошибок или в &quot;error&quot; с --json) или параметры неверны.
Окно завершается с кодом 2, если нет дисплея.
</translation>
    </message>
    <message>
        <source>birchlow: no mailbox is watched; name one with --mailbox
</source>
        <translation>birchlow: ни один ящик не отслеживается; назовите ящик в --mailbox
</translation>
    </message>
    <message>
        <source>birchlow: the mailbox %1 cannot be checked: %2
</source>
        <translation>birchlow: ящик %1 нельзя проверить: %2
</translation>
    </message>
    <message>
        <source>birchlow: no mailbox is called %1 (see --list-mailboxes)
</source>
        <translation>birchlow: ящика с именем %1 нет (см. --list-mailboxes)
</translation>
    </message>
    <message>
        <source>birchlow: the check of %1 failed: %2
</source>
        <translation>birchlow: проверка ящика %1 не удалась: %2
</translation>
    </message>
    <message>
        <source>birchlow: %1 gives no message ids; new mail is counted, which is a guess
</source>
        <translation>birchlow: %1 не даёт идентификаторов писем; новая почта подсчитана, это лишь догадка
</translation>
    </message>
    <message>
        <source>Birchlow: the check of %1 failed</source>
        <translation>Birchlow: проверка ящика %1 не удалась</translation>
    </message>
    <message>
        <source>%1: 1 new message</source>
        <translation>%1: 1 новое письмо</translation>
    </message>
    <message>
        <source>%1: %2 new messages</source>
        <translation>%1: новых писем: %2</translation>
    </message>
    <message>
        <source>Mailboxes</source>
        <translation>Ящики</translation>
    </message>
    <message>
        <source>not checked yet</source>
        <translation>ещё не проверялся</translation>
    </message>
    <message numerus="yes">
        <source>%1; %n not listed yet</source>
        <translation>
            <numerusform>%1; %n письмо ещё не показано</numerusform>
            <numerusform>%1; %n письма ещё не показаны</numerusform>
            <numerusform>%1; %n писем ещё не показаны</numerusform>
        </translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1 (failed: %2)</source>
        <translation>%1 (не удалось: %2)</translation>
    </message>
    <message numerus="yes">
        <source>%1 (%n new)</source>
        <translation>
            <numerusform>%1 (%n новое)</numerusform>
            <numerusform>%1 (%n новых)</numerusform>
            <numerusform>%1 (%n новых)</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 (not watched)</source>
        <translation>%1 (не отслеживается)</translation>
    </message>
    <message>
        <source>%1 (skipped: %2)</source>
        <translation>%1 (пропущен: %2)</translation>
    </message>
    <message>
        <source>No mailbox kept yet</source>
        <translation>Ящики ещё не сохранены</translation>
    </message>
    <message>
        <source>Keep this mailbox</source>
        <translation>Сохранить этот ящик</translation>
    </message>
    <message>
        <source>Forget this mailbox</source>
        <translation>Забыть этот ящик</translation>
    </message>
</context>
<context>
    <name>window</name>
    <message>
        <source>© 2026 the Birchlow project</source>
        <translation>© 2026 проект Birchlow</translation>
    </message>
    <message>
        <source>Побывать на сайте автора</source>
        <translation>Побывать на сайте автора</translation>
    </message>
    <message>
        <source>Написать письмо автору</source>
        <translation>Написать письмо автору</translation>
    </message>
    <message>
        <source>Find settings…</source>
        <translation>Найти настройки…</translation>
    </message>
    <message>
        <source>Find settings</source>
        <translation>Поиск настроек</translation>
    </message>
    <message>
        <source>E-mail address:</source>
        <translation>Адрес электронной почты:</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Найти</translation>
    </message>
    <message>
        <source>Asking %1…</source>
        <translation>Запрос к %1…</translation>
    </message>
    <message>
        <source>Looking up %1…</source>
        <translation>Поиск %1…</translation>
    </message>
    <message>
        <source>Хост не найден</source>
        <translation>Хост не найден</translation>
    </message>
    <message>
        <source>Время ожидания преобразования имён истекло</source>
        <translation>Время ожидания преобразования имён истекло</translation>
    </message>
    <message>
        <source>Время ожидания ответа сервера истекло</source>
        <translation>Время ожидания ответа сервера истекло</translation>
    </message>
    <message>
        <source>Сервер перестал отвечать: время ожидания ответа истекло</source>
        <translation>Сервер перестал отвечать: время ожидания ответа истекло</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid port number (1 to 65535)</source>
        <translation>«%1» — недопустимый номер порта (от 1 до 65535)</translation>
    </message>
    <message>
        <source>Удаление сообщения</source>
        <translation>Удаление сообщения</translation>
    </message>
    <message>
        <source>Вы хотите удалить выделенное сообщение?</source>
        <translation>Вы хотите удалить выделенное сообщение?</translation>
    </message>
    <message numerus="yes">
        <source>Сервер не подтвердил завершение сеанса (QUIT): сообщения, удалённые в этом сеансе (%n), остались на сервере.</source>
        <translation>
            <numerusform>Сервер не подтвердил завершение сеанса (QUIT): сообщения, удалённые в этом сеансе (%n), остались на сервере.</numerusform>
            <numerusform>Сервер не подтвердил завершение сеанса (QUIT): сообщения, удалённые в этом сеансе (%n), остались на сервере.</numerusform>
            <numerusform>Сервер не подтвердил завершение сеанса (QUIT): сообщения, удалённые в этом сеансе (%n), остались на сервере.</numerusform>
        </translation>
    </message>
    <message>
        <source>Connection failed: %1</source>
        <translation>Соединение не удалось: %1</translation>
    </message>
    <message>
        <source>Ошибка сокета %1</source>
        <translation>Ошибка сокета %1</translation>
    </message>
    <message>
        <source>No sign-in: %1</source>
        <translation>Вход не выполнен: %1</translation>
    </message>
    <message>
        <source>The server refused the sign-in: %1</source>
        <translation>Сервер не принял вход: %1</translation>
    </message>
    <message>
        <source>The session ended before the message arrived.</source>
        <translation>Сеанс закончился раньше, чем пришло письмо.</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Просмотр</translation>
    </message>
    <message>
        <source>new</source>
        <translation>новое</translation>
    </message>
    <message>
        <source>Сертификат сервера %1 не прошёл проверку:</source>
        <translation>Сертификат сервера %1 не прошёл проверку:</translation>
    </message>
    <message>
        <source>Выдан для: %1</source>
        <translation>Выдан для: %1</translation>
    </message>
    <message>
        <source>и ещё %1</source>
        <translation>и ещё %1</translation>
    </message>
    <message>
        <source>Другие имена: %1</source>
        <translation>Другие имена: %1</translation>
    </message>
    <message>
        <source>Кем выдан: %1</source>
        <translation>Кем выдан: %1</translation>
    </message>
    <message>
        <source>Действителен: с %1 по %2</source>
        <translation>Действителен: с %1 по %2</translation>
    </message>
    <message>
        <source>Отпечаток SHA-256:
%1

Доверять этому сертификату для этого сервера?</source>
        <translation>Отпечаток SHA-256:
%1

Доверять этому сертификату для этого сервера?</translation>
    </message>
    <message>
        <source>Сервер %1 не предлагает шифрование (TLS). Пароль пользователя %2 будет передан по сети открытым текстом, и его смогут прочитать посторонние.

Всё равно войти без шифрования? Ответ «%3» запоминается для этого сервера и пользователя.</source>
        <translation>Сервер %1 не предлагает шифрование (TLS). Пароль пользователя %2 будет передан по сети открытым текстом, и его смогут прочитать посторонние.

Всё равно войти без шифрования? Ответ «%3» запоминается для этого сервера и пользователя.</translation>
    </message>
    <message>
        <source>Забыть TLS для сервера</source>
        <translation>Забыть TLS для сервера</translation>
    </message>
    <message>
        <source>Сервер %1 раньше работал через TLS, а теперь не предлагает STLS. Сеанс прерван, пароль не отправлен.

Возможно, кто-то вмешивается в соединение. Только если вы точно знаете, что сервер перестал поддерживать TLS, нажмите «%2»: при следующем входе программа спросит, можно ли передать пароль открытым текстом.</source>
        <translation>Сервер %1 раньше работал через TLS, а теперь не предлагает STLS. Сеанс прерван, пароль не отправлен.

Возможно, кто-то вмешивается в соединение. Только если вы точно знаете, что сервер перестал поддерживать TLS, нажмите «%2»: при следующем входе программа спросит, можно ли передать пароль открытым текстом.</translation>
    </message>
    <message>
        <source>%1 signs this mailbox in with OAuth 2.0, and this copy of Birchlow has no client id for %2.

Type an app password if %2 gives you one, or add a client id registered with %2 to the settings file %3:

[oauth2-provider %2]
client_id=...</source>
        <translation>%1 выполняет вход в этот ящик через OAuth 2.0, а у этой копии Birchlow нет идентификатора клиента для %2.

Введите пароль приложения, если %2 его выдаёт, или добавьте идентификатор клиента, зарегистрированный у %2, в файл настроек %3:

[oauth2-provider %2]
client_id=...</translation>
    </message>
    <message>
        <source>%1 signs in with %2. Sign in now in your web browser?</source>
        <translation>%1 выполняет вход через %2. Войти сейчас в веб-браузере?</translation>
    </message>
    <message>
        <source>The sign-in of %1 with %2 has ended. Sign in again in your web browser?</source>
        <translation>Вход %1 через %2 истёк. Войти снова в веб-браузере?</translation>
    </message>
    <message>
        <source>Waiting for the sign-in in the web browser...</source>
        <translation>Ожидание входа в веб-браузере...</translation>
    </message>
    <message>
        <source>Renewing the sign-in...</source>
        <translation>Обновление входа...</translation>
    </message>
    <message>
        <source>Disconnect first to open another mailbox.</source>
        <translation>Сначала нажмите Disconnect, чтобы открыть другой ящик.</translation>
    </message>
    <message>
        <source>Type the mailbox&apos;s host first.</source>
        <translation>Сначала введите сервер ящика.</translation>
    </message>
    <message>
        <source>Unable to write to %1.</source>
        <translation>Не удалось записать %1.</translation>
    </message>
    <message>
        <source>Unable to write to %1: %2.</source>
        <translation>Не удалось записать %1: %2.</translation>
    </message>
    <message>
        <source>The mailbox %1 is kept.</source>
        <translation>Ящик %1 сохранён.</translation>
    </message>
    <message>
        <source>Disconnect first to forget this mailbox.</source>
        <translation>Сначала нажмите Disconnect, чтобы забыть этот ящик.</translation>
    </message>
    <message>
        <source>Forget the mailbox %1?

Its saved password, its records and the ids of the messages already seen are removed.</source>
        <translation>Забыть ящик %1?

Его сохранённый пароль, записи и идентификаторы уже встреченных писем будут удалены.</translation>
    </message>
    <message>
        <source>The mailbox %1 is forgotten.</source>
        <translation>Ящик %1 забыт.</translation>
    </message>
    <message>
        <source>The mailbox %1 is forgotten, but not everything kept of it could be removed.</source>
        <translation>Ящик %1 забыт, но удалить всё, что о нём хранилось, не удалось.</translation>
    </message>
</context>
</TS>
