user_pref("network.proxy.http", "a.lan");
user_pref("network.proxy.http_port", 81);
